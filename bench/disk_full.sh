#!/usr/bin/env bash
# A disk that fills up half-way through a run: twelve photos as lossless WebP onto a tmpfs that
# holds about half of their outputs, at -j 1 and at -j 2. Prints the CPU seconds (user + system)
# of each and their ratio; the outputs and logs of the two must be the same. Needs root (it
# mounts the tmpfs).
#
#   bench/disk_full.sh [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."

photos=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/disk_full.sh [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "disk_full.sh: mounting a tmpfs needs root" >&2; exit 2; }

. bench/photos.sh
bench_photos "$photos"
# The twelve smallest photos, in name order.
mapfile -t files < <(ls -S "$photos"/*.jpg | tail -n 12 | sort)
work=$PWD/bench-work/disk-full
mkdir -p "$work/disk"
cleanup() { umount "$work/disk" 2>/dev/null || true; }
trap cleanup EXIT

# The size of all outputs, to give the tmpfs half of it.
mount -t tmpfs tmpfs "$work/disk"
"$batch" -j 2 -o "$work/disk" -f webp --lossless "${files[@]}" >/dev/null
total=$(du -sk "$work/disk" | cut -f1)
umount "$work/disk"
size=$((total / 2))

declare -A cpu
for jobs in 1 2; do
  mount -t tmpfs -o size=${size}k tmpfs "$work/disk"
  /usr/bin/time -f "%U %S" -o "$work/time-$jobs" "$batch" -j "$jobs" -o "$work/disk" -f webp --lossless "${files[@]}" \
    > "$work/log-$jobs" 2>&1 || true
  ls "$work/disk" > "$work/names-$jobs"
  umount "$work/disk"
  cpu[$jobs]=$(tail -n 1 "$work/time-$jobs" | awk '{print $1 + $2}')
  echo "-j $jobs: ${cpu[$jobs]} s CPU, $(wc -l < "$work/names-$jobs") of ${#files[@]} outputs on a ${size} KiB disk"
done
diff -q "$work/names-1" "$work/names-2" >/dev/null && diff -q "$work/log-1" "$work/log-2" >/dev/null ||
  echo "the outputs or logs of -j 1 and -j 2 differ"
echo "-j 2 / -j 1: $(echo "scale=2; ${cpu[2]} / ${cpu[1]}" | bc)"
