#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and nothing when all are
# there. apt-get update runs only when something has to be installed.
#   scripts/install-deps.sh [--build]   --build: only what building the programs and the package needs
set -euo pipefail

# What building the programs and the package needs.
build_packages=(
  build-essential cmake
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev
  libwebp-dev libheif-dev libjxl-dev liblcms2-dev libexif-dev pkg-config
  qt6-base-dev
  dpkg-dev fakeroot
)
# What the tests, the tools and the benchmarks add.
other_packages=(
  qt6-image-formats-plugins qt6-translations-l10n
  fonts-ipafont-gothic
  googletest libgtest-dev
  libtiff-tools libtiff-dev
  libbenchmark-dev
  clang
  lintian appstream appstream-compose desktop-file-utils groff bash-completion
  strace libimage-exiftool-perl webp libavif-bin libjxl-tools python3-pil
  parallel slurm-wlm munge
)
packages=("${build_packages[@]}")
[ "${1:-}" = "--build" ] || packages+=("${other_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
