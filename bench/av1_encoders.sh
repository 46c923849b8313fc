#!/usr/bin/env bash
# The two AV1 encoders libheif offers for AVIF output, aom (the one the program uses, at its
# speeds 5 and 6) and SVT-AV1 (at several presets), on the photos at qualities 30 to 80, 4:2:0,
# one thread and one tile each, through heif-enc so both get the same picture and the same colour
# conversion. For each: bytes and PSNR of the decoded file against the photo, the Bjøntegaard
# rate difference against aom at speed 6 (bytes at equal PSNR; negative: smaller), the CPU
# seconds in all and the largest peak memory of one encode.
#
#   bench/av1_encoders.sh [--photos DIR] [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    *) echo "usage: bench/av1_encoders.sh [--photos DIR] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
command -v heif-enc >/dev/null || bench_install_peers libheif-examples
command -v compare >/dev/null || bench_install_peers imagemagick
heif-enc --list-encoders 2>&1 | grep -q '^- svt ' || bench_install_peers libheif-plugin-svtenc
work=$PWD/bench-work/av1-encoders
rm -rf "$work"; mkdir -p "$work/ref"
for f in "$photos"/*.jpg; do convert "$f" "$work/ref/$(basename "$f" .jpg).png"; done
export work
one() {  # encoder speed quality photo
  local enc=$1 speed=$2 q=$3 f=$4 base out cost psnr
  base=$(basename "$f" .jpg)
  out=$work/$enc$speed-$q
  mkdir -p "$out"
  # SVT-AV1 writes 4:2:0 only, and in 4 x 4 tiles unless told.
  local own=(-p chroma=420)
  [ "$enc" = svt ] && own=(-p tile-rows=1 -p tile-cols=1)
  /usr/bin/time -o "$out/$base.cost" -f '%U %S %M' heif-enc -A -e "$enc" -q "$q" -p speed="$speed" \
    -p threads=1 "${own[@]}" "$f" -o "$out/$base.avif" >/dev/null 2>&1
  cost=$(tail -n 1 "$out/$base.cost")
  heif-dec "$out/$base.avif" "$out/$base.png" >/dev/null 2>&1
  psnr=$(compare -metric PSNR "$out/$base.png" "$work/ref/$base.png" null: 2>&1 | cut -d' ' -f1 || true)
  echo "$enc$speed $q $base $(stat -c %s "$out/$base.avif") $psnr $cost"
}
export -f one
configs=("aom 6" "aom 5" "svt 4" "svt 6" "svt 8" "svt 10" "svt 12")
for c in "${configs[@]}"; do
  for q in 30 40 50 60 70 80; do
    for f in "$photos"/*.jpg; do echo "$c $q $f"; done
  done
done | xargs -P "$jobs" -n 4 bash -c 'one "$@"' _ > "$work/points.txt"
PYTHONPATH=bench python3 - "$work" <<'PY'
import math, sys, collections
from bd_rate import bd
work = sys.argv[1]
pts = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0.0, 0]))
cpu = collections.defaultdict(float)
peak = collections.defaultdict(int)
for line in open(work + "/points.txt"):
    f = line.split()
    if len(f) != 8:
        continue
    tool, q, base, size, psnr, user, system, rss = f
    p = pts[tool][int(q)]
    p[0] += int(size); p[1] += float(psnr); p[2] += 1
    cpu[tool] += float(user) + float(system)
    peak[tool] = max(peak[tool], int(rss))
curve = {t: sorted((v[1] / v[2], math.log(v[0])) for v in qs.values()) for t, qs in pts.items()}
print("%d photos x qualities 30-80, one thread an encode; mean PSNR, total bytes" % next(iter(pts["aom6"].values()))[2])
for t in ["aom6", "aom5", "svt4", "svt6", "svt8", "svt10", "svt12"]:
    if t not in pts:
        continue
    row = " ".join("q%d %.2fdB %dKB" % (q, v[1] / v[2], v[0] // 1024) for q, v in sorted(pts[t].items()) if q in (30, 50, 80))
    print("%-6s BD-rate %+6.1f %%  CPU %7.1f s (%4.2fx)  peak %4d MB  %s" % (
        t, bd(curve[t], curve["aom6"]), cpu[t], cpu[t] / cpu["aom6"], peak[t] // 1024, row))
PY
