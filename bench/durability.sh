#!/usr/bin/env bash
# What durability costs: orrisvanthel-batch with its outputs flushed before they are named (the
# default) against --no-sync, on the corpus (296 small files, as PNG, -r), on 3,000 small JPEGs
# (64 pixels wide, as PNG) and on the photos (as PNG), in interleaved rounds at -j 2 on two cores
# (--jobs 1: one at a time). Prints the median wall times and their ratio.
#
#   bench/durability.sh [--rounds N] [--jobs N] [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=9
jobs=2
photos=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/durability.sh [--rounds N] [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
work=$(mktemp -d "$PWD/bench-work/durability.XXXXXX")
trap 'rm -rf "$work"' EXIT
cores=(taskset -c 0,1)
command -v taskset >/dev/null || cores=()

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
measure() {
  local name=$1; shift
  local synced=() unsynced=() r mode start end
  for ((r = 1; r <= rounds; r++)); do
    for mode in sync no-sync; do
      rm -rf "$work/out"; mkdir -p "$work/out"
      local flag=(); [ "$mode" = no-sync ] && flag=(--no-sync)
      start=$(date +%s.%N)
      "${cores[@]}" "$batch" -j "$jobs" "${flag[@]}" -o "$work/out" "$@" >/dev/null 2>&1 || true
      end=$(date +%s.%N)
      if [ "$mode" = sync ]; then synced+=("$(echo "$end - $start" | bc -l)"); else unsynced+=("$(echo "$end - $start" | bc -l)"); fi
    done
  done
  local a b
  a=$(printf '%s\n' "${synced[@]}" | median)
  b=$(printf '%s\n' "${unsynced[@]}" | median)
  printf '%-8s flushed %.3f s, --no-sync %.3f s: %.2fx\n' "$name" "$a" "$b" "$(echo "$a / $b" | bc -l)"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $rounds rounds at -j $jobs, median wall seconds"
measure corpus -r -f png ../shared/corpus
mkdir -p "$work/small"
"$batch" -f jpg -q 80 -s 64 -o "$work/one" "$(ls "$photos"/*.jpg | head -1)" >/dev/null
for ((i = 1; i <= 3000; i++)); do cp "$work"/one/*.jpg "$work/small/p$i.jpg"; done
measure small -f png "$work/small"
measure photos -f png "$photos"
