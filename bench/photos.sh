# Sourced by the benchmark scripts: the folder of photographs they convert. With an argument,
# that folder; without, the photographs of Debian's mate-backgrounds package, fetched once with
# apt-get download into bench-work/photos. Sets `photos`.
bench_photos() {
  photos=$1
  [ -n "$photos" ] && return
  photos=$PWD/bench-work/photos
  if [ ! -d "$photos" ] || [ -z "$(ls "$photos" 2>/dev/null)" ]; then
    mkdir -p "$photos" "$PWD/bench-work/deb"
    (cd "$PWD/bench-work/deb" && apt-get download mate-backgrounds >/dev/null)
    dpkg-deb -x "$PWD"/bench-work/deb/mate-backgrounds_*.deb "$PWD/bench-work/deb/root"
    find "$PWD/bench-work/deb/root" -name '*.jpg' -exec cp {} "$photos/" \;
  fi
}

# Installs the peers the scripts compare with.
bench_install_peers() {
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# Wall seconds of a command.
timed() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

# PSNR of a picture against a reference (ImageMagick's compare); 99 for identical pictures.
psnr() {
  local v
  v=$(compare -metric PSNR "$1" "$2" null: 2>&1 || true)
  case $v in inf*|*nan*) echo 99 ;; *) echo "${v%% *}" ;; esac
}
