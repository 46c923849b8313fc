#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) into build/ and runs every
# test with CTest. Under CI (CI=true) the whole suite then runs once more in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer (build-sanitize/, about four minutes more).
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j"$(nproc)"

if [ "${CI:-}" = "true" ]; then
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORRISVANTHEL_SANITIZE=ON \
    -DORRISVANTHEL_BENCH=OFF
  cmake --build build-sanitize -j"$(nproc)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
fi
