#!/usr/bin/env bash
# The README's GNU parallel recipe run on this machine (--sshlogin : is the local host): eight
# shards of one list into one folder, then all eight again with --if-exists skip, as a retry
# would; the outputs must be exactly the list, once each. Exits 77 (skipped) without parallel.
set -euo pipefail
batch=$1
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/many_machines.sh"
make_pictures
start=$(date +%s.%N)
cd "$work"
parallel --will-cite --sshlogin 2/: --workdir "$work" \
  "'$batch' -j 1 -o '$work/out' -f png --if-exists skip --files-from list -0 --shard {}/8 > log-{}.txt" ::: $(seq 8)
check_outputs 8
# A retry of every shard converts nothing again.
parallel --will-cite --sshlogin 2/: --workdir "$work" \
  "'$batch' -j 1 -o '$work/out' -f png --if-exists skip --files-from list -0 --shard {}/8 > log-{}.txt" ::: $(seq 8)
check_outputs 8
grep -q 'ｽｷｯﾌﾟ30件' log-1.txt || fail "a retried shard converted again"
echo "GNU parallel: 240 pictures in 8 shards, and a retry of all of them: $(echo "$(date +%s.%N) - $start" | bc) s"
