#!/usr/bin/env bash
# Moving pictures: a 500-frame 1920 x 1080 GIF (made here with Pillow: a moving gradient and a
# moving square) to animated WebP by orrisvanthel-batch, gif2webp and ImageMagick, and to an
# animated GIF by orrisvanthel-batch; prints each one's peak memory (RSS), wall time and bytes.
# With --gifs DIR, also every animated GIF in DIR to WebP by orrisvanthel-batch, gif2webp and
# `vips copy`: total time and bytes.
#
#   bench/animation.sh [--frames N] [--gifs DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
frames=500
gifs=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --frames) frames=$2; shift ;;
    --gifs) gifs=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/animation.sh [--frames N] [--gifs DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
work=$PWD/bench-work/animation
mkdir -p "$work"
long=$work/long-$frames.gif
if [ ! -f "$long" ]; then
  /usr/bin/python3 - "$long" "$frames" <<'PY'
import sys
from PIL import Image, ImageDraw
path, count = sys.argv[1], int(sys.argv[2])
def frame(i):
    im = Image.new("RGB", (1920, 1080), (i % 256, 40, 255 - i % 256))
    d = ImageDraw.Draw(im)
    x = (i * 7) % 1700
    d.rectangle([x, 300, x + 200, 500], fill=(255, 255, 0))
    return im.quantize(64)
first = frame(0)
first.save(path, save_all=True, append_images=(frame(i) for i in range(1, count)), duration=40, loop=0)
PY
fi
peak() {  # name, then the command
  local name=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  local line
  /usr/bin/time -o "$work/time.txt" -f "%M %e" "$@" >/dev/null 2>&1 || true
  line=$(tail -1 "$work/time.txt")
  printf '%-26s %8d MB %8.2f s %10s bytes\n' "$name" $(( ${line% *} / 1024 )) "${line#* }" \
    "$(du -cb "$work/out" | tail -1 | cut -f1)"
}
echo "$(basename "$long"): $(du -b "$long" | cut -f1) bytes; load average $(cut -d' ' -f1-3 /proc/loadavg)"
peak "orrisvanthel -> webp" "$batch" -j 1 -f webp -o "$work/out" "$long"
peak "orrisvanthel -> gif" "$batch" -j 1 -f gif --frames all -o "$work/out" "$long"
command -v gif2webp >/dev/null && peak "gif2webp" gif2webp -q 80 "$long" -o "$work/out/long.webp"
command -v convert >/dev/null && peak "imagemagick -> webp" convert "$long" -quality 80 "$work/out/long.webp"
if [ -n "$gifs" ]; then
  for tool in ours gif2webp vips; do
    rm -rf "$work/set-$tool"; mkdir -p "$work/set-$tool"
    start=$(date +%s.%N)
    for f in "$gifs"/*.gif; do
      case $tool in
        ours) "$batch" -j 1 -f webp -o "$work/set-$tool" "$f" >/dev/null 2>&1 ;;
        gif2webp) gif2webp -q 80 "$f" -o "$work/set-$tool/$(basename "$f" .gif).webp" >/dev/null 2>&1 ;;
        vips) vips copy "$f[n=-1]" "$work/set-$tool/$(basename "$f" .gif).webp" >/dev/null 2>&1 ;;
      esac
    done
    end=$(date +%s.%N)
    printf '%-10s %6.2f s %10s bytes\n' "$tool" "$(echo "$end - $start" | bc -l)" "$(du -cb "$work/set-$tool" | tail -1 | cut -f1)"
  done
fi
