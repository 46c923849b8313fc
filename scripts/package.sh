#!/usr/bin/env bash
# Builds the Debian package from a Release build made for it (installed under /usr, the picture
# module looked for only where it is installed) and prints the package's path.
#   scripts/package.sh [BUILD_DIR]      default: build-package in the source tree
set -euo pipefail
build=$(realpath -m "${1:-$(dirname "$0")/../build-package}")
cd "$(dirname "$0")/.."

scripts/install-deps.sh --build
# Debian's hardening flags (stack protector, fortified functions, read-only relocations bound at
# start-up), as a Debian build would pass them.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DORRISVANTHEL_PACKAGE=ON \
  -DORRISVANTHEL_TESTS=OFF -DORRISVANTHEL_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS) $(flags CPPFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS) $(flags CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/orrisvanthel_*.deb
