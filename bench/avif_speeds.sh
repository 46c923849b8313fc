#!/usr/bin/env bash
# AVIF at equal quality: orrisvanthel-batch's AVIF at speeds 5 to 8 and libvips's heifsave at its
# default effort, each at qualities 30 to 80 on the photos (those of 4 megapixels or fewer, to
# keep it short). For each, the bytes and the PSNR of the decoded file against the photo, the
# Bjøntegaard rate difference against vips (bytes at equal PSNR, from log-bytes interpolated
# over PSNR along each curve; negative: smaller than vips) and the CPU seconds in all.
#
#   bench/avif_speeds.sh [--photos DIR] [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    *) echo "usage: bench/avif_speeds.sh [--photos DIR] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
for tool in vips compare identify; do
  command -v "$tool" >/dev/null || { echo "avif_speeds.sh: $tool is missing" >&2; exit 2; }
done
batch=$PWD/build/orrisvanthel-batch
work=$PWD/bench-work/avif-speeds
rm -rf "$work"; mkdir -p "$work/ref"
small=()
for f in "$photos"/*.jpg; do
  read -r w h <<< "$(identify -format '%w %h' "$f")"
  [ $((w * h)) -le 4200000 ] && small+=("$f")
done
for f in "${small[@]}"; do vips copy "$f" "$work/ref/$(basename "$f" .jpg).png"; done
export batch work
one() {  # tool quality photo
  local tool=$1 q=$2 f=$3 base out
  base=$(basename "$f" .jpg)
  out=$work/$tool-$q
  mkdir -p "$out"
  case $tool in
    vips) vips heifsave "$f" "$out/$base.avif" --Q "$q" --compression av1 2>/dev/null ;;
    s*) "$batch" -j 1 -f avif --avif-speed "${tool#s}" --avif-quality "$q" -o "$out" "$f" >/dev/null 2>&1 ;;
  esac
  vips copy "$out/$base.avif" "$out/$base.png" 2>/dev/null
  local psnr bytes
  psnr=$(compare -metric PSNR "$out/$base.png" "$work/ref/$base.png" null: 2>&1 | cut -d' ' -f1 || true)
  bytes=$(stat -c %s "$out/$base.avif")
  echo "$tool $q $base $bytes $psnr"
}
export -f one
tools=(vips s5 s6 s7 s8)
for tool in "${tools[@]}"; do
  TIMEFORMAT="%U %S"
  t=$( { time (for q in 30 40 50 60 70 80; do for f in "${small[@]}"; do echo "$tool $q $f"; done; done |
    xargs -P "$jobs" -n 3 bash -c 'one "$@"' _ >> "$work/points.txt"); } 2>&1 )
  echo "$tool $t" >> "$work/times.txt"
done
PYTHONPATH=bench python3 - "$work" <<'PY'
import math, sys, collections
from bd_rate import bd
work = sys.argv[1]
pts = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0.0, 0]))
for line in open(work + "/points.txt"):
    fields = line.split()
    if len(fields) != 5 or fields[0] not in ("vips", "s5", "s6", "s7", "s8"):
        continue
    tool, q, base, size, psnr = fields
    p = pts[tool][int(q)]
    p[0] += int(size); p[1] += float(psnr); p[2] += 1
curve = {t: sorted((v[1] / v[2], math.log(v[0])) for v in qs.values()) for t, qs in pts.items()}
times = dict((l.split()[0], float(l.split()[1]) + float(l.split()[2])) for l in open(work + "/times.txt"))
print("%d photos x qualities 30-80; mean PSNR, total bytes, CPU seconds in all" % next(iter(pts["vips"].values()))[2])
for t in ["vips", "s5", "s6", "s7", "s8"]:
    name = "vips heifsave" if t == "vips" else "ours speed " + t[1:]
    row = " ".join("q%d %.2fdB %dKB" % (q, v[1] / v[2], v[0] // 1024) for q, v in sorted(pts[t].items()) if q in (30, 50, 80))
    print("%-16s BD-rate %+6.1f %%  CPU %7.1f s  %s" % (name, bd(curve[t], curve["vips"]), times[t], row))
PY
