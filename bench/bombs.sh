#!/usr/bin/env bash
# Files of a few bytes whose headers declare huge pictures their data does not back: an animated
# WebP of one 1 x 1 frame on a 16383 x 16383 canvas, a GIF of one 1 x 1 image on a 16000 x 16000
# screen, and the test fixtures' AVIF grid of four 128 x 64 tiles declaring 16000 x 16000. Prints the wall time and peak memory (RSS) of converting each, and what the
# program said.
#
#   bench/bombs.sh [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."

batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/bombs.sh [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
work=$PWD/bench-work/bombs
rm -rf "$work"
mkdir -p "$work/out"

# The one frame: a 1 x 1 lossless WebP the program makes from a 1 x 1 BMP.
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
info = struct.pack('<IiiHHIIiiII', 40, 1, 1, 1, 24, 0, 4, 2835, 2835, 0, 0)
open(work + '/one.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', 14 + 40 + 4, 0, 0, 54) + info + b'\0\0\xff\0')
PY
"$batch" -o "$work" -f webp --lossless "$work/one.bmp" >/dev/null
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
one = open(work + '/one.webp', 'rb').read()
at, frame = 12, None
while at < len(one):
    size = struct.unpack('<I', one[at + 4:at + 8])[0]
    if one[at:at + 4] == b'VP8L':
        frame = one[at:at + 8 + size + (size & 1)]
    at += 8 + size + (size & 1)
def chunk(tag, data):
    return tag + struct.pack('<I', len(data)) + data + (b'\0' if len(data) & 1 else b'')
def u24(v):
    return struct.pack('<I', v)[:3]
side = 16383
body = b'WEBP' + chunk(b'VP8X', bytes([0x12, 0, 0, 0]) + u24(side - 1) + u24(side - 1))
body += chunk(b'ANIM', struct.pack('<IH', 0, 0))
body += chunk(b'ANMF', u24(0) + u24(0) + u24(0) + u24(0) + u24(100) + b'\0' + frame)
open(work + '/canvas.webp', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
gif = b'GIF89a' + struct.pack('<HH', 16000, 16000) + bytes([0x80, 0, 0, 0, 0, 0, 255, 255, 255])
gif += b'\x2c' + struct.pack('<HHHH', 0, 0, 1, 1) + b'\0' + b'\x02\x02\x44\x01\x00' + b'\x3b'
open(work + '/screen.gif', 'wb').write(gif)
grid = bytearray(open('tests/data/modern/grid.avif', 'rb').read())
at = grid.find(b'ispe')
grid[at + 8:at + 16] = struct.pack('>II', 16000, 16000)
data = grid.find(bytes([0, 0, 1, 1, 1, 0, 0, 0x80]))
grid[data + 4:data + 8] = struct.pack('>HH', 16000, 16000)
open(work + '/grid.avif', 'wb').write(grid)
PY
for f in canvas.webp screen.gif grid.avif; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$batch" -o "$work/out" -f png "$work/$f" >/dev/null 2>"$work/err" || true
  read -r wall rss < <(tail -n 1 "$work/time")
  echo "$f ($(stat -c %s "$work/$f") bytes): ${wall} s, peak RSS $((rss / 1024)) MiB: $(head -n 1 "$work/err")"
done
