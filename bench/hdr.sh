#!/usr/bin/env bash
# HDR to SDR on the photos: each made into a PQ AVIF (bench/make_hdr.cpp: its whites taken to
# 1000 cd/m², 10 bits, quality 90), then converted to JPEG with --hdr keep (the code values as
# they are, as before) and --hdr map, and by vips (which does not map). Prints the CPU seconds,
# the peak memory and the mean PSNR of each against the photo the AVIF was made from.
#
#   bench/hdr.sh [--photos DIR] [--cores LIST]   (cores for taskset, 0,1 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
cores=0,1
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --cores) cores=$2; shift ;;
    *) echo "usage: bench/hdr.sh [--photos DIR] [--cores LIST]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
command -v compare >/dev/null || bench_install_peers imagemagick
command -v vips >/dev/null || bench_install_peers libvips-tools
batch=$PWD/build/orrisvanthel-batch
work=$PWD/bench-work/hdr
rm -rf "$work/out"; mkdir -p "$work/sdr" "$work/pq" "$work/out"
for f in "$photos"/*.jpg; do
  base=$(basename "$f" .jpg)
  [ -f "$work/pq/$base.avif" ] && continue
  "$batch" -f bmp -o "$work/sdr" "$f" >/dev/null
  build/bench/make_hdr "$work/sdr/$base.bmp" "$work/pq/$base.avif" pq 90
done
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {  # name command...
  local name=$1; shift
  mkdir -p "$work/out/$name"
  /usr/bin/time -o "$work/out/$name.cost" -f '%U %S %M' taskset -c "$cores" "$@" >/dev/null 2>&1
  local total=0 n=0 psnr
  for f in "$work/out/$name"/*.jpg; do
    psnr=$(compare -metric PSNR "$f" "$work/sdr/$(basename "$f" .jpg).bmp" null: 2>&1 | cut -d' ' -f1 || true)
    total=$(echo "$total + $psnr" | bc -l); n=$((n + 1))
  done
  read -r user system rss < "$work/out/$name.cost"
  printf '%-6s CPU %6.2f s  peak %4d MB  mean PSNR %5.2f dB over %d\n' "$name" "$(echo "$user + $system" | bc)" \
    $((rss / 1024)) "$(echo "$total / $n" | bc -l)" "$n"
}
run keep "$batch" -j 2 -f jpeg -q 90 --hdr keep -o "$work/out/keep" "$work"/pq/*.avif
run map "$batch" -j 2 -f jpeg -q 90 --hdr map -o "$work/out/map" "$work"/pq/*.avif
run vips bash -c 'for f; do vips copy "$f" "'"$work"'/out/vips/$(basename "$f" .avif).jpg[Q=90]"; done' _ "$work"/pq/*.avif
