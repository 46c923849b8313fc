#!/usr/bin/env bash
# How fast a watched folder drains a flood: N small BMPs moved in at once (one mv of them all)
# while orrisvanthel-batch --watch converts them to PNG (--no-sync, all cores); prints the seconds
# from the move until the log holds every file, and the milliseconds a file, for each N.
#
#   bench/watch_drain.sh [--batch PROGRAM] [N ...]
set -euo pipefail
cd "$(dirname "$0")/.."
batch=$PWD/build/orrisvanthel-batch
if [ "${1:-}" = --batch ]; then batch=$2; shift 2; fi
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 5000 10000 20000 50000)
work=$(mktemp -d "$PWD/bench-work/watch.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x04\0\0\0\x04\0\0\0\x01\0\x18\0\0\0\0\0\x10\0\0\0\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0' >"$work/one.bmp"
head -c 48 /dev/zero | tr '\0' '\200' >>"$work/one.bmp"
for n in "${counts[@]}"; do
  rm -rf "$work/in" "$work/out" "$work/stage"
  mkdir -p "$work/in" "$work/out" "$work/stage"
  for ((i = 1; i <= n; i++)); do cp "$work/one.bmp" "$work/stage/f$i.bmp"; done
  "$batch" --watch --no-sync -f png -o "$work/out" "$work/in" >"$work/log" 2>&1 &
  watcher=$!
  sleep 1
  start=$(date +%s.%N)
  find "$work/stage" -name '*.bmp' -exec mv -t "$work/in" {} +
  while [ "$(grep -c ' -> ' "$work/log")" -lt "$n" ]; do sleep 0.2; done
  end=$(date +%s.%N)
  kill -INT "$watcher"
  wait "$watcher" || true
  seconds=$(echo "$end - $start" | bc -l)
  printf '%6d files: %.2f s, %.3f ms a file\n' "$n" "$seconds" "$(echo "1000 * $seconds / $n" | bc -l)"
done
