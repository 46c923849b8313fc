#!/usr/bin/env bash
# Scaling with cores: the wall seconds of 36 photos (the photographs copied round) to AVIF and to
# PNG, shrunk to 2048 on the long edge, on the first C cores (taskset), at -j 1, 2, 4 and C, and
# each speed-up over -j 1. Run it with C = 6 and C = 15 (or the machine's cores).
#
#   bench/cores.sh [--cores C] [--count N] [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
cores=6
count=36
photos=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --cores) cores=$2; shift ;;
    --count) count=$2; shift ;;
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/cores.sh [--cores C] [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
work=$(mktemp -d "$PWD/bench-work/cores.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
i=0
while [ "$i" -lt "$count" ]; do
  for f in "$photos"/*.jpg; do
    [ "$i" -lt "$count" ] || break
    cp "$f" "$work/src/p$i.jpg"
    i=$((i + 1))
  done
done
set -- 1 2 4
[ "$cores" -gt 8 ] && set -- "$@" 8
set -- "$@" "$cores"
for format in avif png; do
  one=""
  line="$format on $cores cores:"
  for jobs in "$@"; do
    rm -rf "$work/out"
    start=$(date +%s.%N)
    taskset -c "0-$((cores - 1))" "$batch" -j "$jobs" --no-sync -f "$format" --long-edge 2048 -o "$work/out" "$work/src" >/dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    [ -n "$one" ] || one=$t
    line+=$(printf ' -j %s %.2f s (%.2fx)' "$jobs" "$t" "$(echo "$one / $t" | bc -l)")
  done
  echo "$line"
done
