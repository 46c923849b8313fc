#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs one.
#   scripts/fuzz.sh TARGET SECONDS      e.g. scripts/fuzz.sh read_bmp 600
# Working corpus and crash files go to fuzz-work/TARGET/; seeds come from ../shared/corpus and
# tests/data. A finding belongs in tests/data/fuzz/TARGET/, which ./test.sh replays.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS" >&2
  exit 2
fi
target=$1
seconds=$2

scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORRISVANTHEL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_$target"

work=fuzz-work/$target
mkdir -p "$work/corpus" "$work/artifacts"
corpus=../shared/corpus
seed() { for f in "$@"; do [ -f "$f" ] && cp -n "$f" "$work/corpus/" 2>/dev/null; done; true; }
case $target in
  read_bmp) seed "$corpus"/bmpsuite/*/*.bmp "$corpus"/libtiff/*.bmp ;;
  read_png) seed "$corpus"/pngsuite/*.png ;;
  read_jpeg) seed tests/data/jpeg/*.jpg tests/data/fuzz/read_jpeg/* ;;
  read_tiff) seed "$corpus"/libtiff/*.tif* "$corpus"/tiff-peer/*.tif* ;;
  decode_g4) seed tests/data/g4/* ;;
  read_heif) seed tests/data/fuzz/read_heif/* tests/data/modern/*.heic tests/data/modern/*.avif ;;
  read_webp) seed tests/data/fuzz/read_webp/* tests/data/modern/*.webp ;;
  read_jxl) seed tests/data/fuzz/read_jxl/* tests/data/modern/*.jxl ;;
esac
seed tests/data/fuzz/"$target"/*

extra=()
# libjpeg warns on standard error about every damaged file: the target's standard error is closed
# (libFuzzer keeps its own) and sanitizer reports go to files beside the artifacts.
[ "$target" = read_jpeg ] && extra+=(-close_fd_mask=2)
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:log_path=$PWD/$work/artifacts/sanitizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$PWD/$work/artifacts/sanitizer
"build-fuzz/fuzz/fuzz_$target" "$work/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=4200 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${extra[@]}" 2>&1 | tee "$work/last-run.log" | \
  grep -E 'stat::|ERROR|SUMMARY|Done|crash-|leak-|timeout-|oom-' || true
echo "findings: $(ls "$work/artifacts" | wc -l) file(s) in $work/artifacts"
