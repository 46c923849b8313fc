#!/usr/bin/env bash
# The unsharp mask against ImageMagick's -unsharp at the same settings, on the photographs
# shrunk as the presets shrink them (web: long edge 2048, mail: 1280, --hq): each photo is shrunk
# by the program (PNG, no sharpening), ImageMagick sharpens that picture with -unsharp
# 0xRADIUS+AMOUNT+THRESHOLD, and the program's own --sharpen of the same shrink is compared with
# it. Prints, for each setting and size, the mean and worst PSNR against ImageMagick's, and the
# mean PSNR of the unsharpened picture against it (how much the sharpening changes).
#
#   bench/sharpen.sh [--install-peers] [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
install=0
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/sharpen.sh [--install-peers] [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
[ "$install" = 1 ] && bench_install_peers imagemagick
for tool in convert compare; do
  convert -version 2>/dev/null | grep -q ImageMagick || { echo "sharpen.sh: ImageMagick is missing (--install-peers)" >&2; exit 2; }
done
work=$PWD/bench-work/sharpen
rm -rf "$work"
mkdir -p "$work"
for edge in 2048 1280; do
  "$batch" -j 4 -f png --hq --long-edge "$edge" -o "$work/plain-$edge" "$photos" >/dev/null
  for setting in "0.75,0.75,0.008" "0.5,0.5,0" "1.2,1,0.02"; do
    IFS=, read -r amount radius threshold <<<"$setting"
    "$batch" -j 4 -f png --hq --long-edge "$edge" --sharpen="$setting" -o "$work/ours-$edge-$setting" "$photos" >/dev/null
    sum=0 worst=99 plainSum=0 n=0
    for plain in "$work/plain-$edge"/*.png; do
      name=$(basename "$plain")
      convert "$plain" -unsharp "0x${radius}+${amount}+${threshold}" "$work/ref.png"
      p=$(psnr "$work/ours-$edge-$setting/$name" "$work/ref.png")
      q=$(psnr "$plain" "$work/ref.png")
      sum=$(echo "$sum + $p" | bc -l)
      plainSum=$(echo "$plainSum + $q" | bc -l)
      worst=$(echo "if ($p < $worst) $p else $worst" | bc -l)
      n=$((n + 1))
    done
    printf 'long edge %s, --sharpen=%s: against -unsharp 0x%s+%s+%s mean %.2f dB, worst %.2f dB; unsharpened %.2f dB (%d photos)\n' \
      "$edge" "$setting" "$radius" "$amount" "$threshold" "$(echo "$sum / $n" | bc -l)" "$worst" \
      "$(echo "$plainSum / $n" | bc -l)" "$n"
  done
done
