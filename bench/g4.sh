#!/usr/bin/env bash
# Group 4 as whole processes, ours against libtiff's tiffcp, on a 7440 x 10524 text page (three
# by three A4 pages at 300 dpi, made by bench/make_page): decoding (G4 TIFF to BMP as is against
# tiffcp -c none) and encoding (1-bit BMP to G4 TIFF against tiffcp -c g4 from an uncompressed
# TIFF). Needs hyperfine and libtiff-tools.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/bench/make_page ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
work=$PWD/bench-work/g4
mkdir -p "$work"
build/bench/make_page "$work"
batch=$PWD/build/orrisvanthel-batch
hyperfine -w 3 -r 30 --prepare "rm -rf '$work/o'; mkdir '$work/o'" \
  -n "ours decode" "'$batch' -o '$work/o' -f bmp '$work/page-g4.tif'" \
  -n "tiffcp decode" "tiffcp -c none '$work/page-g4.tif' '$work/o/t.tif'" \
  -n "ours encode" "'$batch' -o '$work/o' -f tif -c bilevel -t g4 '$work/page.bmp'" \
  -n "tiffcp encode" "tiffcp -c g4 -r H '$work/page-none.tif' '$work/o/t.tif'"
