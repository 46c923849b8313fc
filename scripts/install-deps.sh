#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, and nothing when all are
# there. apt-get update runs only when something has to be installed.
# libheif comes from the release's backports (1.18 and later read the HEIC files of current
# phones); the backports source is added beside the machine's own Debian source, and a pin lets
# only libheif's packages come from it.
#   scripts/install-deps.sh [--build]   --build: only what building the programs and the package needs
set -euo pipefail

# What building the programs and the package needs.
build_packages=(
  build-essential cmake
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev
  libwebp-dev libheif-dev libheif-plugin-aomenc libjxl-dev liblcms2-dev libtiff-dev pkg-config
  libfreetype-dev libharfbuzz-dev libfontconfig-dev
  qt6-base-dev
  dpkg-dev fakeroot
)
# What the tests, the tools and the benchmarks add (libexif reads outputs' EXIF back in the tests).
other_packages=(
  libexif-dev
  qt6-image-formats-plugins qt6-translations-l10n
  fonts-ipafont-gothic
  googletest libgtest-dev
  libtiff-tools
  libbenchmark-dev
  clang
  lintian appstream appstream-compose desktop-file-utils groff bash-completion
  libheif-plugin-x265 libheif-examples
  strace libimage-exiftool-perl webp libavif-bin libjxl-tools python3-pil libjpeg-turbo-progs xvfb dbus-daemon tesseract-ocr
  parallel slurm-wlm munge
)
packages=("${build_packages[@]}")
[ "${1:-}" = "--build" ] || packages+=("${other_packages[@]}")

# The least libheif that reads the gain-map items of current phones' HEIC files.
heif_least=1.18

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
heif_version=$(dpkg-query -W -f='${Version}' libheif1 2>/dev/null || true)
heif_old=false
if [ -z "$heif_version" ] || dpkg --compare-versions "$heif_version" lt "$heif_least"; then
  heif_old=true
  for p in libheif1 libheif-dev; do
    [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
  done
fi

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# The mirror and key of the machine's own Debian entry (deb822 or one-line form) that carries
# the release itself, so that backports come from where the rest does.
debian_entry() {
  local codename=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " rel " ") && uris != "")
          { split(uris, u, " "); print u[1] "\t" key; found = 1; exit }
        types = ""; suites = ""; uris = ""; key = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); key = $0 }
      END { if (!found) flush() }' "$f" | head -n 1
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v rel="$codename" '
      $1 == "deb" {
        i = 2; key = ""
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == rel) { print $i "\t" key; exit }
      }' "$f" | head -n 1
  done
}

# Adds <release>-backports beside the Debian entry, with the pin that takes only libheif from it.
enable_backports() {
  local codename entry uri key
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "install-deps: no release codename in /etc/os-release" >&2; exit 1; }
  entry=$(debian_entry "$codename" | head -n 1)
  uri=${entry%%$'\t'*}
  key=${entry#*$'\t'}
  [ -n "$uri" ] || { echo "install-deps: no Debian source entry for $codename found" >&2; exit 1; }
  [ -n "$key" ] || key=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: %s\n' \
    "$uri" "$codename" "$key" | "${sudo[@]}" tee /etc/apt/sources.list.d/orrisvanthel-backports.sources >/dev/null
  printf 'Package: *\nPin: release n=%s-backports\nPin-Priority: 100\n\nPackage: libheif*\nPin: release n=%s-backports\nPin-Priority: 990\n' \
    "$codename" "$codename" | "${sudo[@]}" tee /etc/apt/preferences.d/orrisvanthel-backports >/dev/null
}

if [ "$heif_old" = true ]; then
  enable_backports
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
