#!/usr/bin/env bash
# The PNG writer's sizes on small and low-depth pictures: every PngSuite picture as bilevel,
# indexed and full colour, at its own size and stretched to 640x480, written by
# orrisvanthel-batch. Prints the total bytes and the time. (The test
# PngWriter.NoLargerThanLibpngDefaults holds each of these files against libpng's defaults.)
#
#   bench/png_sizes.sh [BATCH]     BATCH: the orrisvanthel-batch to measure (default build/'s)
set -euo pipefail
cd "$(dirname "$0")/.."
batch=${1:-$PWD/build/orrisvanthel-batch}
suite=../shared/corpus/pngsuite
[ -d "$suite" ] || { echo "no PngSuite at $suite" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=()
for f in "$suite"/*.png; do [[ $(basename "$f") == x* ]] || files+=("$f"); done
start=$(date +%s.%N)
for colour in bilevel indexed full; do
  for size in own 640x480; do
    out=$work/$colour-$size
    mkdir -p "$out"
    resize=(--no-resize); [ "$size" = own ] || resize=(-s "$size" -m stretch)
    "$batch" -o "$out" -f png -c "$colour" "${resize[@]}" "${files[@]}" >/dev/null 2>&1 || true
  done
done
end=$(date +%s.%N)
printf 'PngSuite x (bilevel, indexed, full) x (own size, 640x480): %s files, %s bytes, %.2f s\n' \
  "$(find "$work" -name '*.png' | wc -l)" "$(find "$work" -name '*.png' -printf '%s\n' | awk '{s+=$1} END {print s}')" \
  "$(echo "$end - $start" | bc -l)"
