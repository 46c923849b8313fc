#!/usr/bin/env bash
# Tiny animations that ask for much work: one-pixel frames on a 2000 x 2000 canvas (20 of them in
# about 500 bytes, 2,048 in about 47 KB, within the frame bounds), written by hand so that each
# frame is the one pixel it changes. Each is converted to GIF (--frames all) and to WebP by
# orrisvanthel-batch; prints the wall time, peak memory and output bytes of each.
#
#   bench/tiny_animations.sh [--batch PROGRAM] [--counts "20 2048"]
set -euo pipefail
cd "$(dirname "$0")/.."
batch=$PWD/build/orrisvanthel-batch
counts="20 200 2048"
while [ $# -gt 0 ]; do
  case $1 in
    --batch) batch=$2; shift ;;
    --counts) counts=$2; shift ;;
    *) echo "usage: bench/tiny_animations.sh [--batch PROGRAM] [--counts \"20 2048\"]" >&2; exit 2 ;;
  esac
  shift
done
work=$PWD/bench-work/tiny-animations
mkdir -p "$work"
for n in $counts; do
  gif=$work/dots-$n.gif
  [ -f "$gif" ] || /usr/bin/python3 - "$gif" "$n" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
def lzw_one(index):
    # code size 2: clear, the index, end, packed in 3-bit codes
    codes = [4, index, 5]
    acc = n = 0
    out = bytearray()
    for c in codes:
        acc |= c << n
        n += 3
        while n >= 8:
            out.append(acc & 255); acc >>= 8; n -= 8
    if n:
        out.append(acc & 255)
    return bytes([2, len(out)]) + bytes(out) + b"\x00"
g = b"GIF89a" + struct.pack("<HHBBB", 2000, 2000, 0x81, 0, 0) + bytes([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])
g += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
for i in range(count):
    x, y = (i * 37) % 2000, (i * 91) % 2000
    g += b"\x21\xf9\x04\x04" + struct.pack("<H", 4) + b"\x00\x00"
    g += b"\x2c" + struct.pack("<HHHHB", x, y, 1, 1, 0) + lzw_one(1 + i % 3)
open(path, "wb").write(g + b"\x3b")
PY
  for out in "gif --frames all" webp; do
    rm -rf "$work/out"
    format=${out%% *}
    /usr/bin/time -f "%e %M" -o "$work/time" "$batch" -j 1 --no-progress -o "$work/out" -f $out "$gif" >/dev/null 2>&1 || true
    read -r seconds kb < "$work/time"
    bytes=$(stat -c %s "$work/out/dots-$n.$format" 2>/dev/null || echo 0)
    printf '%5d frames (%6d bytes) -> %-4s %8.2f s %7d MB peak %8d bytes\n' "$n" "$(stat -c %s "$gif")" "$format" \
      "$seconds" $((kb / 1024)) "$bytes"
  done
done
