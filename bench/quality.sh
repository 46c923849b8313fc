#!/usr/bin/env bash
# Quality and time of the high-quality mode against the peers, on a folder of photographs:
#   thumbnails: every photo shrunk to fit 1024x768 (PNG), PSNR against a Lanczos-3 resize of the
#               whole picture made by ImageMagick at the same size; vipsthumbnail runs one process
#               a file, as it is used;
#   jpeg:       the same thumbnails written as JPEG at quality 95 (vipsthumbnail's Q=95), where
#               the JPEG writer's chroma sampling counts as much as the resampler;
#   gif:        every photo as a 256-colour GIF without dithering, PSNR against the photo itself;
#               libvips is `vips gifsave --dither 0`.
# Prints the mean and the worst PSNR and the wall time of each program, ours with --hq and
# without. Needs ImageMagick (compare, convert) and libvips-tools.
#
#   bench/quality.sh [--install-peers] [--photos DIR] [--jobs N] [--only thumbnails|jpeg|gif]
set -euo pipefail
cd "$(dirname "$0")/.."

photos=""
jobs=""
only=""
install=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: bench/quality.sh [--install-peers] [--photos DIR] [--jobs N] [--only thumbnails|jpeg|gif]" >&2; exit 2 ;;
  esac
  shift
done

. bench/photos.sh
[ "$install" = 1 ] && bench_install_peers imagemagick libvips-tools
for tool in convert compare vipsthumbnail vips; do
  command -v "$tool" >/dev/null || { echo "quality.sh: $tool is missing (try --install-peers)" >&2; exit 2; }
done

work=$PWD/bench-work/quality
mkdir -p "$work"
bench_photos "$photos"
mapfile -t files < <(ls "$photos"/*.jpg)
batch=$PWD/build/orrisvanthel-batch
[ -x "$batch" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
jobflag=(); [ -n "$jobs" ] && jobflag=(-j "$jobs")



# Mean and least of the PSNRs of the outputs in a folder (NAME.EXT per photo) against the
# references that make_ref makes for each.
score() {
  local dir=$1 ext=$2 make_ref=$3 sum=0 least=999 n=0 f base out ref p
  for f in "${files[@]}"; do
    base=$(basename "$f" .jpg)
    out=$dir/$base.$ext
    [ -f "$out" ] || { echo "missing $out" >&2; continue; }
    ref=$("$make_ref" "$f" "$out")
    p=$(psnr "$out" "$ref")
    sum=$(echo "$sum + $p" | bc -l)
    least=$(echo "if ($p < $least) $p else $least" | bc -l)
    n=$((n + 1))
  done
  printf '%.1f %.1f' "$(echo "$sum / $n" | bc -l)" "$least"
}

# The Lanczos-3 reference at the output's size, from the whole photo.
lanczos_ref() {
  local size ref
  size=$(identify -format '%wx%h' "$2")
  ref=$work/ref/$(basename "$1" .jpg)-$size.png
  [ -f "$ref" ] || convert "$1" -filter Lanczos -resize "$size!" "$ref"
  echo "$ref"
}

# The photo itself, decoded once.
photo_ref() {
  local ref=$work/ref/$(basename "$1" .jpg)-full.png
  [ -f "$ref" ] || convert "$1" "$ref"
  echo "$ref"
}

mkdir -p "$work/ref"
echo "${#files[@]} photos from $photos, $(nproc) cores"
printf '%-12s %-24s %8s %8s %8s\n' job program "mean dB" "worst dB" seconds

if [ -z "$only" ] || [ "$only" = thumbnails ]; then
  for mode in hq default; do
    rm -rf "$work/t-$mode"; mkdir -p "$work/t-$mode"
    flag=(); [ $mode = hq ] && flag=(--hq)
    t=$(timed "$batch" "${jobflag[@]}" "${flag[@]}" -o "$work/t-$mode" -f png -s 1024x768 -m aspect --no-margin "${files[@]}")
    printf '%-12s %-24s %8s %8s %8.2f\n' thumbnails "orrisvanthel $mode" $(score "$work/t-$mode" png lanczos_ref) "$t"
  done
  rm -rf "$work/t-vips"; mkdir -p "$work/t-vips"
  t=$(timed bash -c 'for f; do vipsthumbnail "$f" -s 1024x768 -o "'"$work"'/t-vips/%s.png"; done' _ "${files[@]}")
  printf '%-12s %-24s %8s %8s %8.2f\n' thumbnails vipsthumbnail $(score "$work/t-vips" png lanczos_ref) "$t"
  rm -rf "$work/t-im"; mkdir -p "$work/t-im"
  t=$(timed mogrify -path "$work/t-im" -format png -resize 1024x768 "${files[@]}")
  printf '%-12s %-24s %8s %8s %8.2f\n' thumbnails "imagemagick -resize" $(score "$work/t-im" png lanczos_ref) "$t"
fi

if [ -z "$only" ] || [ "$only" = jpeg ]; then
  for mode in hq default; do
    rm -rf "$work/j-$mode"; mkdir -p "$work/j-$mode"
    flag=(); [ $mode = hq ] && flag=(--hq)
    t=$(timed "$batch" "${jobflag[@]}" "${flag[@]}" -o "$work/j-$mode" -f jpg -q 95 -s 1024x768 -m aspect --no-margin "${files[@]}")
    printf '%-12s %-24s %8s %8s %8.2f\n' jpeg "orrisvanthel $mode" $(score "$work/j-$mode" jpg lanczos_ref) "$t"
  done
  rm -rf "$work/j-vips"; mkdir -p "$work/j-vips"
  t=$(timed bash -c 'for f; do vipsthumbnail "$f" -s 1024x768 -o "'"$work"'/j-vips/%s.jpg[Q=95]"; done' _ "${files[@]}")
  printf '%-12s %-24s %8s %8s %8.2f\n' jpeg "vipsthumbnail Q=95" $(score "$work/j-vips" jpg lanczos_ref) "$t"
fi

if [ -z "$only" ] || [ "$only" = gif ]; then
  for mode in hq default; do
    rm -rf "$work/g-$mode"; mkdir -p "$work/g-$mode"
    flag=(); [ $mode = hq ] && flag=(--hq)
    t=$(timed "$batch" "${jobflag[@]}" "${flag[@]}" -o "$work/g-$mode" -f gif --no-resize "${files[@]}")
    printf '%-12s %-24s %8s %8s %8.2f\n' gif "orrisvanthel $mode" $(score "$work/g-$mode" gif photo_ref) "$t"
  done
  rm -rf "$work/g-vips"; mkdir -p "$work/g-vips"
  t=$(timed bash -c 'for f; do vips gifsave "$f" "'"$work"'/g-vips/$(basename "$f" .jpg).gif" --dither 0; done' _ "${files[@]}")
  printf '%-12s %-24s %8s %8s %8.2f\n' gif "vips gifsave --dither 0" $(score "$work/g-vips" gif photo_ref) "$t"
  rm -rf "$work/g-im"; mkdir -p "$work/g-im"
  t=$(timed mogrify -path "$work/g-im" -format gif +dither -colors 256 "${files[@]}")
  printf '%-12s %-24s %8s %8s %8.2f\n' gif "imagemagick +dither" $(score "$work/g-im" gif photo_ref) "$t"
fi
