#!/usr/bin/env bash
# Installs what is missing, builds into build/ (Release) and runs the program's main job.
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

# The conversion run does not exist yet: say what the build holds instead of pretending.
echo
echo "Orrisvanthel: the build holds the image core, file access and BMP files (library"
echo "build/liborrisvanthel_engine.a), the tests and the benchmarks. The conversion run and its"
echo "programs are not built yet, so nothing was converted."
