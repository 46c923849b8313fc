#!/usr/bin/env bash
# Several outputs of one source (--also) against one: the CPU seconds (user + system) of making
# three renditions of a 24 MP JPEG (a photo enlarged to 6000 x 4000: JPEG 2048, WebP 1280, JPEG
# 640) in one run, against each alone and the three runs together, over 5 copies at -j 1; then
# the same with --hq, where the largest rendition chooses the shrink-on-load.
#
#   bench/renditions.sh [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/renditions.sh [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
work=$PWD/bench-work/renditions
rm -rf "$work"
mkdir -p "$work/src"
largest=$(ls -S "$photos"/*.jpg | head -1)
"$batch" -f jpg -q 92 --hq -s 6000x4000 -m stretch -o "$work/big" "$largest" >/dev/null
for i in 1 2 3 4 5; do cp "$work/big/"*.jpg "$work/src/photo$i.jpg"; done

# CPU seconds (user + system) of a run.
cpu() {
  local out=$1
  shift
  rm -rf "$out"
  local TIMEFORMAT='%U %S' t
  t=$( { time "$@" -o "$out" "$work/src" >/dev/null 2>&1; } 2>&1 )
  echo "$t" | awk '{printf "%.2f", $1 + $2}'
}

for hq in "" "--hq"; do
  one=$(cpu "$work/one" "$batch" -j 1 $hq -f jpg -s 2048 -q 85)
  three=$(cpu "$work/three" "$batch" -j 1 $hq -f jpg -s 2048 -q 85 \
    --also '-f webp -s 1280 --name {name}-1280' --also '-f jpg -s 640 -q 80 --name {name}-640')
  apart=0
  costliest=0
  for r in "-f jpg -s 2048 -q 85" "-f webp -s 1280" "-f jpg -s 640 -q 80"; do
    t=$(cpu "$work/apart" "$batch" -j 1 $hq $r)
    echo "  ${hq:-default} $r alone: $t s"
    apart=$(echo "$apart + $t" | bc)
    costliest=$(echo "if ($t > $costliest) $t else $costliest" | bc)
  done
  echo "${hq:-default}: three in one run ${three} s: $(echo "scale=2; $three / $one" | bc)x the JPEG 2048 alone," \
    "$(echo "scale=2; $three / $costliest" | bc)x the costliest alone, $(echo "scale=2; $three / $apart" | bc)x three runs"
done
# Three sizes of one format: what sharing the reading saves where no encoder dominates.
one=$(cpu "$work/one" "$batch" -j 1 -f jpg -s 2048 -q 85)
three=$(cpu "$work/three" "$batch" -j 1 -f jpg -s 2048 -q 85 --also '-s 1280 --name {name}-1280' \
  --also '-s 640 -q 80 --name {name}-640')
echo "JPEG 2048, 1280 and 640 in one run ${three} s: $(echo "scale=2; $three / $one" | bc)x the JPEG 2048 alone (${one} s)"
