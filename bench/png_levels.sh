#!/usr/bin/env bash
# The PNG writer's choice of compressor, measured: libpng's defaults, zlib's level 6 and
# libdeflate's levels 5 to 12 on the same filtered rows (bench/png_levels.cpp), over the photos
# in full colour and indexed, and over PngSuite enlarged (indexed at 2048x1536 and bilevel at
# 4096x3072: long repeats, no filters).
#
#   bench/png_levels.sh [--photos DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
[ "${1:-}" = --photos ] && photos=$2
. bench/photos.sh
bench_photos "$photos"
[ -x build/bench/png_levels ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" --target png_levels >/dev/null; }
batch=$PWD/build/orrisvanthel-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
suite=(); for f in ../shared/corpus/pngsuite/*.png; do [[ $(basename "$f") == x* ]] || suite+=("$f"); done
"$batch" -o "$work/full" -f bmp -c full "$photos" >/dev/null 2>&1
"$batch" -o "$work/indexed" -f bmp -c indexed "$photos" >/dev/null 2>&1
"$batch" -o "$work/suite-indexed" -f bmp -c indexed -s 2048x1536 -m stretch "${suite[@]}" >/dev/null 2>&1 || true
"$batch" -o "$work/suite-bilevel" -f bmp -c bilevel -s 4096x3072 -m stretch "${suite[@]}" >/dev/null 2>&1 || true
for set in full indexed suite-indexed suite-bilevel; do
  echo "== $set"
  build/bench/png_levels "$work/$set"/*.bmp
done
