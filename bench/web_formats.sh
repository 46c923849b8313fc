#!/usr/bin/env bash
# WebP and AVIF outputs against the peers on a folder of photographs, at their own size: the wall
# time of the whole folder (ours in one run; vips and the reference encoders one process a file,
# as they are used), the total bytes, and the mean PSNR of the decoded outputs against the photo.
#
#   bench/web_formats.sh [--install-peers] [--photos DIR] [--jobs N] [--quality Q] [--only webp|avif]
#                        [--speeds "6 7 8"]
#
# --quality Q   the quality every program is given (default 80 for WebP, 50 for AVIF: vips's own
#               AVIF default)
# --speeds      AVIF: the encoder speeds of ours to time (default: ours at its default speed);
#               vips heifsave runs at its default effort (speed 5)
set -euo pipefail
cd "$(dirname "$0")/.."

photos=""
jobs=""
only=""
quality=""
speeds=""
install=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --quality) quality=$2; shift ;;
    --only) only=$2; shift ;;
    --speeds) speeds=$2; shift ;;
    *) echo "usage: bench/web_formats.sh [--install-peers] [--photos DIR] [--jobs N] [--quality Q] [--only webp|avif] [--speeds LIST]" >&2; exit 2 ;;
  esac
  shift
done

. bench/photos.sh
[ "$install" = 1 ] && bench_install_peers imagemagick libvips-tools webp libavif-bin
for tool in compare vips cwebp dwebp avifenc avifdec; do
  command -v "$tool" >/dev/null || { echo "web_formats.sh: $tool is missing (try --install-peers)" >&2; exit 2; }
done

work=$PWD/bench-work/web
mkdir -p "$work/ref"
bench_photos "$photos"
mapfile -t files < <(ls "$photos"/*.jpg)
batch=$PWD/build/orrisvanthel-batch
[ -x "$batch" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
jobflag=(); [ -n "$jobs" ] && jobflag=(-j "$jobs")



# The photo decoded once, as the reference.
photo_ref() {
  local ref=$work/ref/$(basename "$1" .jpg).png
  [ -f "$ref" ] || convert "$1" "$ref"
  echo "$ref"
}

# Total bytes and mean PSNR of a folder of outputs (NAME.EXT per photo), decoded by the format's
# reference decoder.
score() {
  local dir=$1 ext=$2 sum=0 n=0 f base out png
  for f in "${files[@]}"; do
    base=$(basename "$f" .jpg)
    out=$dir/$base.$ext
    [ -f "$out" ] || { echo "missing $out" >&2; continue; }
    png=$work/decoded.png
    case $ext in
      webp) dwebp -quiet "$out" -o "$png" ;;
      avif) avifdec "$out" "$png" >/dev/null ;;
    esac
    sum=$(echo "$sum + $(psnr "$png" "$(photo_ref "$f")")" | bc -l)
    n=$((n + 1))
  done
  printf '%12s %8.2f' "$(du -cb "$dir" | tail -1 | cut -f1)" "$(echo "$sum / $n" | bc -l)"
}

row() { printf '%-6s %-34s %8.2f %s\n' "$1" "$2" "$3" "$4"; }

echo "${#files[@]} photos from $photos, $(nproc) cores"
printf '%-6s %-34s %8s %12s %8s\n' job program seconds bytes "mean dB"

if [ -z "$only" ] || [ "$only" = webp ]; then
  q=${quality:-80}
  out=$work/webp-ours; rm -rf "$out"; mkdir -p "$out"
  t=$(timed "$batch" "${jobflag[@]}" -o "$out" -f webp -q "$q" --no-resize "${files[@]}")
  row webp "orrisvanthel -q $q" "$t" "$(score "$out" webp)"
  out=$work/webp-vips; rm -rf "$out"; mkdir -p "$out"
  t=$(timed bash -c 'for f; do vips webpsave "$f" "'"$out"'/$(basename "$f" .jpg).webp" --Q '"$q"'; done' _ "${files[@]}")
  row webp "vips webpsave --Q $q" "$t" "$(score "$out" webp)"
  out=$work/webp-cwebp; rm -rf "$out"; mkdir -p "$out"
  t=$(timed bash -c 'for f; do cwebp -quiet -q '"$q"' "$f" -o "'"$out"'/$(basename "$f" .jpg).webp"; done' _ "${files[@]}")
  row webp "cwebp -q $q" "$t" "$(score "$out" webp)"
fi

if [ -z "$only" ] || [ "$only" = avif ]; then
  q=${quality:-50}
  for s in ${speeds:-default}; do
    out=$work/avif-ours-$s; rm -rf "$out"; mkdir -p "$out"
    speed=(); [ "$s" != default ] && speed=(--avif-speed "$s")
    t=$(timed "$batch" "${jobflag[@]}" "${speed[@]}" -o "$out" -f avif -q "$q" --no-resize "${files[@]}")
    row avif "orrisvanthel -q $q (speed $s)" "$t" "$(score "$out" avif)"
  done
  out=$work/avif-vips; rm -rf "$out"; mkdir -p "$out"
  t=$(timed bash -c 'for f; do vips heifsave "$f" "'"$out"'/$(basename "$f" .jpg).avif" --compression av1 --Q '"$q"'; done' _ "${files[@]}")
  row avif "vips heifsave --compression av1 --Q $q" "$t" "$(score "$out" avif)"
  # avifenc 0.11 takes quantizers, not a quality: its defaults, 4:2:0, at speed 6.
  out=$work/avif-avifenc; rm -rf "$out"; mkdir -p "$out"
  t=$(timed bash -c 'for f; do avifenc -s 6 -j all -y 420 "$f" "'"$out"'/$(basename "$f" .jpg).avif"; done' _ "${files[@]}")
  row avif "avifenc -s 6 (its defaults)" "$t" "$(score "$out" avif)"
fi
