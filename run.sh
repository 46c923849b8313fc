#!/usr/bin/env bash
# Installs what is missing, builds into build/ (Release) and runs the program's main job:
#   ./run.sh            converts the sample pictures in samples/ into out/ with the settings in
#                       force (Orrisvanthel.ini here, when there is one) and prints the log
#   ./run.sh ARGS...    runs orrisvanthel-batch with ARGS (see ./run.sh --help)
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

if [ $# -gt 0 ]; then
  exec build/orrisvanthel-batch "$@"
fi
mkdir -p out
status=0
build/orrisvanthel-batch -o out samples || status=$?
echo
echo "Converted pictures are in out/."
exit "$status"
