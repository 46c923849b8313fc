#!/usr/bin/env bash
# Times orrisvanthel-batch against ImageMagick, GraphicsMagick and libvips on a folder of photos,
# each program converting the whole folder in one run at its defaults (libvips one process a
# file), in interleaved rounds; prints the median wall times and each peer's time as a multiple
# of ours (above 1: we are faster), and the total size of the PNG files.
#
#   bench/peers.sh [--install-peers] [--rounds N] [--photos DIR] [--jobs N] [--only JOB]
#
# --install-peers  installs imagemagick, graphicsmagick and libvips-tools with apt (otherwise the
#                  peers that are missing are left out)
# --photos DIR     the photos to convert (JPEG); by default the photographs of Debian's
#                  mate-backgrounds package, fetched with apt-get download into bench-work/
# --jobs N         orrisvanthel-batch's -j (default: one per core)
# --only JOB       one of png gif bmp jpg tif
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=2
photos=""
jobs=""
only=""
install=0
while [ $# -gt 0 ]; do
  case $1 in
    --install-peers) install=1 ;;
    --rounds) rounds=$2; shift ;;
    --photos) photos=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --only) only=$2; shift ;;
    *) echo "usage: bench/peers.sh [--install-peers] [--rounds N] [--photos DIR] [--jobs N] [--only JOB]" >&2; exit 2 ;;
  esac
  shift
done

. bench/photos.sh
[ "$install" = 1 ] && bench_install_peers imagemagick graphicsmagick libvips-tools

work=$PWD/bench-work
mkdir -p "$work"
bench_photos "$photos"
count=$(ls "$photos"/*.jpg | wc -l)

batch=${BATCH:-$PWD/build/orrisvanthel-batch}
[ -x "$batch" ] || { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null; cmake --build build -j"$(nproc)" >/dev/null; }
jobflag=(); [ -n "$jobs" ] && jobflag=(-j "$jobs")
have() { command -v "$1" >/dev/null 2>&1; }

# One conversion of the whole folder by one tool into a fresh folder.
run() {
  local tool=$1 job=$2 out=$3
  rm -rf "$out"; mkdir -p "$out"
  case $tool/$job in
    ours/png) "$batch" "${jobflag[@]}" -o "$out" -f png --no-resize "$photos" ;;
    ours/gif) "$batch" "${jobflag[@]}" -o "$out" -f gif --no-resize "$photos" ;;
    ours/bmp) "$batch" "${jobflag[@]}" -o "$out" -f bmp -c asis --no-resize "$photos" ;;
    ours/jpg) "$batch" "${jobflag[@]}" -o "$out" -f jpg -q 85 -s 1024x768 -m aspect --no-margin "$photos" ;;
    ours/tif) "$batch" "${jobflag[@]}" -o "$out" -f tif -c asis -t baseline --no-resize "$photos" ;;
    im/png) mogrify -path "$out" -format png "$photos"/*.jpg ;;
    im/gif) mogrify -path "$out" -format gif +dither -colors 256 "$photos"/*.jpg ;;
    im/bmp) mogrify -path "$out" -format bmp "$photos"/*.jpg ;;
    im/jpg) mogrify -path "$out" -format jpg -resize 1024x768 -quality 85 "$photos"/*.jpg ;;
    im/tif) mogrify -path "$out" -format tif -compress none "$photos"/*.jpg ;;
    gm/png) (cd "$photos" && gm mogrify -output-directory "$out" -format png *.jpg) ;;
    gm/gif) (cd "$photos" && gm mogrify -output-directory "$out" -format gif +dither -colors 256 *.jpg) ;;
    gm/bmp) (cd "$photos" && gm mogrify -output-directory "$out" -format bmp *.jpg) ;;
    gm/jpg) (cd "$photos" && gm mogrify -output-directory "$out" -format jpg -resize 1024x768 -quality 85 *.jpg) ;;
    gm/tif) (cd "$photos" && gm mogrify -output-directory "$out" -format tif -compress none *.jpg) ;;
    vips/*)
      for f in "$photos"/*.jpg; do
        local base; base=$(basename "${f%.*}")
        case $job in
          png) vips copy "$f" "$out/$base.png" ;;
          gif) vips gifsave "$f" "$out/$base.gif" --dither 0 ;;
          bmp) vips copy "$f" "$out/$base.bmp" ;;
          jpg) vipsthumbnail "$f" -s 1024x768 -o "$out/%s.jpg[Q=85]" ;;
          tif) vips copy "$f" "$out/$base.tif" ;;
        esac
      done ;;
  esac >/dev/null 2>&1
}

tools=(ours)
have mogrify && tools+=(im)
have gm && tools+=(gm)
have vips && tools+=(vips)
jobs_list=(png gif bmp jpg tif)
[ -n "$only" ] && jobs_list=("$only")

declare -A times
for ((r = 1; r <= rounds; r++)); do
  for job in "${jobs_list[@]}"; do
    for tool in "${tools[@]}"; do
      start=$(date +%s.%N)
      run "$tool" "$job" "$work/out-$tool-$job" || true
      end=$(date +%s.%N)
      times[$tool/$job]="${times[$tool/$job]:-} $(echo "$end - $start" | bc -l)"
    done
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
echo "$count photos from $photos, $rounds rounds, $(nproc) cores; median seconds (peer / ours)"
printf '%-6s' job; for tool in "${tools[@]}"; do printf '%18s' "$tool"; done; echo
for job in "${jobs_list[@]}"; do
  ours=$(echo "${times[ours/$job]}" | median)
  printf '%-6s' "$job"
  for tool in "${tools[@]}"; do
    t=$(echo "${times[$tool/$job]}" | median)
    printf '%10.2f (%4.2fx)' "$t" "$(echo "$t / $ours" | bc -l)"
  done
  echo
done
if [[ " ${jobs_list[*]} " == *" png "* ]]; then
  printf 'PNG bytes:'
  for tool in "${tools[@]}"; do printf ' %s %s' "$tool" "$(du -cb "$work/out-$tool-png" | tail -1 | cut -f1)"; done
  echo
fi
