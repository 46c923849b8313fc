#!/usr/bin/env bash
# High-quality resizing against sharp on sharp's own task: a 2725 x 2225 JPEG (made from the
# largest photo) to 720 x 588 with Lanczos 3, JPEG quality 80. Prints the CPU milliseconds an
# image (user + system over 20 images, one core, -j 1; sharp in one Node process after a warm-up)
# and the mean PSNR of each photo done the same way against ImageMagick's Lanczos of the whole
# photo. sharp is installed from the npm registry into bench-work/sharp the first time.
#
#   bench/hq_resize.sh [--photos DIR] [--batch PROGRAM]
set -euo pipefail
cd "$(dirname "$0")/.."
photos=""
batch=$PWD/build/orrisvanthel-batch
while [ $# -gt 0 ]; do
  case $1 in
    --photos) photos=$2; shift ;;
    --batch) batch=$2; shift ;;
    *) echo "usage: bench/hq_resize.sh [--photos DIR] [--batch PROGRAM]" >&2; exit 2 ;;
  esac
  shift
done
. bench/photos.sh
bench_photos "$photos"
for tool in convert compare node npm; do
  command -v "$tool" >/dev/null || { echo "hq_resize.sh: $tool is missing" >&2; exit 2; }
done
work=$PWD/bench-work/hq
mkdir -p "$work/copies" "$work/ref"
sharp=$PWD/bench-work/sharp
if [ ! -d "$sharp/node_modules/sharp" ]; then
  mkdir -p "$sharp"
  (cd "$sharp" && npm init -y >/dev/null && npm install sharp >/dev/null 2>&1)
fi
cat > "$sharp/resize.js" <<'JS'
const sharp = require('sharp');
const fs = require('fs');
const input = fs.readFileSync(process.argv[2]);
const count = Number(process.argv[3] || 20);
const once = () => sharp(input).resize(720, 588).jpeg({ quality: 80 }).toBuffer();
(async () => {
  await once();
  const cpu = process.cpuUsage();
  for (let i = 0; i < count; i++) await once();
  const used = process.cpuUsage(cpu);
  console.log(((used.user + used.system) / 1000 / count).toFixed(1));
})();
JS
largest=$(ls -S "$photos"/*.jpg | head -1)
task=$work/task.jpg
[ -f "$task" ] || convert "$largest" -resize 2725x2225^ -gravity center -extent 2725x2225 -quality 90 "$task"
for i in $(seq -w 1 20); do cp "$task" "$work/copies/t$i.jpg"; done
one=(taskset -c 0); command -v taskset >/dev/null || one=()

ours_ms() {
  rm -rf "$work/out"
  local t
  TIMEFORMAT="%U %S"
  t=$( { time "${one[@]}" "$batch" -j 1 "$@" -f jpg -q 80 -s 720x588 -m stretch -o "$work/out" "$work/copies" >/dev/null 2>&1; } 2>&1 )
  echo "$t" | awk '{printf "%.1f", ($1 + $2) * 1000 / 20}'
}
mean_psnr() {
  local dir=$1 sum=0 n=0 f base p
  for f in "$photos"/*.jpg; do
    base=$(basename "$f" .jpg)
    [ -f "$work/ref/$base.png" ] || convert "$f" -filter Lanczos -resize '720x588!' "$work/ref/$base.png"
    p=$(psnr "$dir/$base.jpg" "$work/ref/$base.png")
    sum=$(echo "$sum + $p" | bc -l); n=$((n + 1))
  done
  printf '%.2f' "$(echo "$sum / $n" | bc -l)"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-22s %12s %10s\n' program "CPU ms/img" "mean dB"
for mode in --hq --no-hq; do
  ms=$(ours_ms "$mode")
  rm -rf "$work/photos-out"
  "$batch" "$mode" -f jpg -q 80 -s 720x588 -m stretch -o "$work/photos-out" "$photos" >/dev/null 2>&1
  printf '%-22s %12s %10s\n' "orrisvanthel $mode" "$ms" "$(mean_psnr "$work/photos-out")"
done
ms=$("${one[@]}" node "$sharp/resize.js" "$task" 20)
rm -rf "$work/sharp-out"; mkdir -p "$work/sharp-out"
for f in "$photos"/*.jpg; do
  node -e "require('$sharp/node_modules/sharp')(process.argv[1]).resize(720,588,{fit:'fill'}).jpeg({quality:80}).toFile(process.argv[2])" \
    "$f" "$work/sharp-out/$(basename "$f")"
done
printf '%-22s %12s %10s\n' "sharp $(node -e "console.log(require('$sharp/node_modules/sharp').versions.sharp)")" "$ms" "$(mean_psnr "$work/sharp-out")"
