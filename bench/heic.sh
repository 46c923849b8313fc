#!/usr/bin/env bash
# HEIC photos to JPEG: orrisvanthel-batch over the folder in one run against `vips copy` and
# heif-convert, one process a file, as they are used. The HEIC files are made once from the
# benchmark photos with heif-enc (quality 80, as phones write them) into bench-work/heic/.
# Prints the wall times and each peer's time as a multiple of ours.
#
#   bench/heic.sh [--install-peers] [--photos DIR] [--jobs N]
set -euo pipefail
cd "$(dirname "$0")/.."

photos=""
jobs=""
install=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    *) echo "usage: bench/heic.sh [--install-peers] [--photos DIR] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done

. bench/photos.sh
# libheif's HEVC encoder is a plugin of its own since 1.16.
[ "$install" = 1 ] && bench_install_peers libvips-tools libheif-examples libheif-plugin-x265
for tool in vips heif-convert heif-enc; do
  command -v "$tool" >/dev/null || { echo "heic.sh: $tool is missing (try --install-peers)" >&2; exit 2; }
done
heif-enc --list-encoders 2>&1 | grep -q '^- x265 ' ||
  { echo "heic.sh: libheif has no HEVC encoder (try --install-peers)" >&2; exit 2; }
bench_photos "$photos"
heic=$PWD/bench-work/heic
mkdir -p "$heic"
for f in "$photos"/*.jpg; do
  out=$heic/$(basename "$f" .jpg).heic
  [ -f "$out" ] || heif-enc -q 80 "$f" -o "$out" >/dev/null
done
mapfile -t files < <(ls "$heic"/*.heic)
batch=$PWD/build/orrisvanthel-batch
[ -x "$batch" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
jobflag=(); [ -n "$jobs" ] && jobflag=(-j "$jobs")
work=$PWD/bench-work/heic-out


rm -rf "$work"; mkdir -p "$work/ours" "$work/vips" "$work/heif-convert"
ours=$(timed "$batch" "${jobflag[@]}" -o "$work/ours" -f jpg -q 85 --no-resize "${files[@]}")
vips=$(timed bash -c 'for f; do vips copy "$f" "'"$work"'/vips/$(basename "$f" .heic).jpg[Q=85]"; done' _ "${files[@]}")
hc=$(timed bash -c 'for f; do heif-convert -q 85 "$f" "'"$work"'/heif-convert/$(basename "$f" .heic).jpg"; done' _ "${files[@]}")
echo "${#files[@]} HEIC photos, $(nproc) cores; seconds (peer / ours)"
printf 'orrisvanthel %8.2f\nvips copy    %8.2f (%4.2fx)\nheif-convert %8.2f (%4.2fx)\n' "$ours" "$vips" \
  "$(echo "$vips / $ours" | bc -l)" "$hc" "$(echo "$hc / $ours" | bc -l)"
printf 'outputs: ours %s, vips %s, heif-convert %s\n' "$(ls "$work/ours" | wc -l)" "$(ls "$work/vips" | wc -l)" \
  "$(ls "$work/heif-convert" | wc -l)"
