#!/usr/bin/env bash
# What a size target costs: CPU of converting the photos with --max-size against converting them
# once at the quality it chose for each (so the decoding, resizing and one encode are the same),
# per format, one file at a time.
#   bench/max_size.sh [PHOTO_FOLDER] [TARGET]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
photos=${1:-$here/bench-work/photos}
target=${2:-500K}
batch=$here/build/orrisvanthel-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1 + $2}'; }
for format in jpg webp avif; do
  searched=0 once=0 n=0
  for photo in "$photos"/*.jpg; do
    out=$work/$format-$n; mkdir -p "$out"
    t=$(cpu "$batch" -j 1 --no-progress -f "$format" --max-size "$target" -o "$out/s" "$photo")
    quality=$("$batch" -j 1 --no-progress -f "$format" --max-size "$target" -o "$out/q" "$photo" | sed -n '/ -> /s/.*(ｸｵﾘﾃｨ\([0-9]*\))$/\1/p' || true)
    [ -n "$quality" ] && [ "$quality" -ge 25 ] || continue
    o=$(cpu "$batch" -j 1 --no-progress -f "$format" -q "$quality" -o "$out/o" "$photo")
    searched=$(echo "$searched + $t" | bc) once=$(echo "$once + $o" | bc) n=$((n + 1))
  done
  echo "$format: $n photos to at most $target: $searched s CPU with the search, $once s at the chosen quality: $(echo "scale=2; $searched / $once" | bc)x"
done
