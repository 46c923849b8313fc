#!/usr/bin/env bash
# What the default WebP and AVIF of a photo weigh and how close they stay to it, against the
# reference encoders' defaults (cwebp, avifenc): per photo, the JPEG's bytes, then bytes and PSNR
# (decoded by dwebp and avifdec, against the decoded JPEG) of ours and theirs, all at defaults.
#
#   bench/default_quality.sh [--install-peers] [--photos DIR] [--qualities "70 80 90"]
#
# --qualities   also ours at these qualities, to see where the defaults sit
set -euo pipefail
cd "$(dirname "$0")/.."

photos=""
qualities=""
install=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --photos) photos=$2; shift ;;
    --qualities) qualities=$2; shift ;;
    *) echo "usage: bench/default_quality.sh [--install-peers] [--photos DIR] [--qualities LIST]" >&2; exit 2 ;;
  esac
  shift
done

. bench/photos.sh
[ "$install" = 1 ] && bench_install_peers imagemagick webp libavif-bin
for tool in convert compare cwebp dwebp avifenc avifdec; do
  command -v "$tool" >/dev/null || { echo "default_quality.sh: $tool is missing (try --install-peers)" >&2; exit 2; }
done

work=$PWD/bench-work/default-quality
rm -rf "$work"
mkdir -p "$work"
bench_photos "$photos"
batch=$PWD/build/orrisvanthel-batch
[ -x "$batch" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
# Our defaults are the ones a user without settings gets.
export XDG_CONFIG_HOME=$work/config

# Bytes and PSNR of an output against the photo's reference.
measure() {
  local out=$1 ref=$2 png=$work/decoded.png
  case $out in
    *.webp) dwebp -quiet "$out" -o "$png" ;;
    *.avif) avifdec "$out" "$png" >/dev/null ;;
  esac
  printf '%9s %6.2f' "$(stat -c %s "$out")" "$(psnr "$png" "$ref")"
}

printf '%-22s %9s | %-16s %-16s | %-16s %-16s\n' photo jpeg "ours webp" "cwebp" "ours avif" "avifenc"
for f in "$photos"/*.jpg; do
  base=$(basename "$f" .jpg)
  ref=$work/$base.png
  convert "$f" "$ref"
  (cd "$work" && "$batch" -o ours -f webp "$f" >/dev/null && "$batch" -o ours -f avif "$f" >/dev/null)
  cwebp -quiet "$f" -o "$work/$base.cwebp.webp"
  avifenc -j all "$f" "$work/$base.avifenc.avif" >/dev/null
  printf '%-22s %9s | %s | %s | %s | %s\n' "$base" "$(stat -c %s "$f")" \
    "$(measure "$work/ours/$base.webp" "$ref")" "$(measure "$work/$base.cwebp.webp" "$ref")" \
    "$(measure "$work/ours/$base.avif" "$ref")" "$(measure "$work/$base.avifenc.avif" "$ref")"
  for q in $qualities; do
    rm -rf "$work/q"
    (cd "$work" && "$batch" -o q -f webp -q "$q" "$f" >/dev/null && "$batch" -o q -f avif -q "$q" "$f" >/dev/null)
    printf '%-22s %9s | %s | %16s | %s |\n' "  at $q" "" "$(measure "$work/q/$base.webp" "$ref")" "" \
      "$(measure "$work/q/$base.avif" "$ref")"
  done
done
