# Sourced by the tests of the README's many-machines recipes: a list of pictures to share out,
# and the checks every recipe must pass. Needs $batch (orrisvanthel-batch) and $work (a scratch
# folder).

# 240 pictures of 1200 x 800, big enough that a task takes seconds, listed NUL-ended in $work/list.
make_pictures() {
  mkdir -p "$work/in" "$work/out"
  local base=$work/base.bmp
  printf 'P6\n4 2\n255\n%s' "$(printf '\x10\x80\xf0\x20\x90\xe0\x30\xa0\xd0\x40\xb0\xc0\x50\xc0\xb0\x60\xd0\xa0\x70\xe0\x90\x80\xf0\x80')" > "$work/seed.ppm"
  "$batch" --code 0x00030000 --out "$base" --resize-word 0x10000000 --width 1200 --height 800 "$work/seed.ppm"
  for i in $(seq -w 1 240); do cp "$base" "$work/in/p$i.bmp"; done
  (cd "$work" && find in -name '*.bmp' -print0 > list)
}

# The files part K of N takes: the sorted list, every N-th from the K-th on.
shard_of() {
  (cd "$work" && tr '\0' '\n' < list | LC_ALL=C sort | awk -v k="$1" -v n="$2" '(NR - k) % n == 0')
}

fail() { echo "FAIL: $*"; exit 1; }

# The outputs are exactly the list, once each (no name_1), every one a whole picture; the log of
# each task names exactly its own files.
check_outputs() {
  local n=$1
  local want got
  want=$(cd "$work" && tr '\0' '\n' < list | sed 's|^in/||; s|\.bmp$|.png|' | LC_ALL=C sort)
  got=$(cd "$work/out" && ls | LC_ALL=C sort)
  [ "$want" = "$got" ] || fail "the outputs are not the list: $(diff <(echo "$want") <(echo "$got") | head -5)"
  mkdir -p "$work/check"
  "$batch" -o "$work/check" -f bmp "$work/out" > "$work/check.log" 2>&1 ||
    fail "an output does not read back: $(tail -n 3 "$work/check.log")"
  for k in $(seq 1 "$n"); do
    local logged
    logged=$(grep ' -> ' "$work/log-$k.txt" | sed 's| -> .*||; s|^.*/in/|in/|' | LC_ALL=C sort)
    [ "$logged" = "$(shard_of "$k" "$n")" ] || fail "the log of task $k does not name its own files"
  done
}
