#!/usr/bin/env bash
# The README's Slurm job array run on a one-node cluster brought up here: munged, slurmctld and
# slurmd as the user running the test, on ports of 127.0.0.1, in a scratch folder with their own
# configuration. Eight tasks share a list of 240 pictures; task 3 is cancelled part-way and
# resubmitted with --if-exists skip, as a scheduler's retry would be; then the outputs must be
# exactly the list, once each, every one whole, and each task's log must name its own files.
# Every daemon it started is stopped by its PID and the folder removed. Exits 77 (skipped) when
# Slurm or munge is not installed, or the machine has no cgroup file system (a container or a
# chroot), without which slurmd does not start.
set -euo pipefail
batch=$1
for tool in munged slurmctld slurmd sbatch squeue scancel sinfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -n "$(ls -A /sys/fs/cgroup 2>/dev/null)" ] || { echo "SKIP: no filesystem mounted on /sys/fs/cgroup"; exit 77; }
work=$(mktemp -d)
chmod 755 "$work"
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_all EXIT
. "$(dirname "$0")/many_machines.sh"
start=$(date +%s.%N)

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
user=$(id -un)
mkdir -p "$work/slurm/state" "$work/slurm/spool"
head -c 1024 /dev/urandom > "$work/slurm/munge.key"
chmod 400 "$work/slurm/munge.key"
munged -F --force --key-file="$work/slurm/munge.key" --socket="$work/slurm/munge.sock" \
  --pid-file="$work/slurm/munged.pid" --log-file="$work/slurm/munged.log" --seed-file="$work/slurm/munged.seed" \
  > "$work/slurm/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/slurm/munge.sock" ] && break; sleep 0.1; done
cat > "$work/slurm/slurm.conf" <<CONF
ClusterName=orrisvanthel
SlurmctldHost=localhost(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
AuthType=auth/munge
AuthInfo=socket=$work/slurm/munge.sock
CredType=cred/munge
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/slurmctld.log
SlurmdLogFile=$work/slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
NodeName=localhost NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm/slurm.conf
slurmctld -D -f "$SLURM_CONF" > "$work/slurm/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N localhost > "$work/slurm/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do sinfo -h -o %T 2>/dev/null | grep -q idle && break; sleep 0.2; done
sinfo -h -o %T | grep -q idle || fail "the node did not come up: $(tail -n 3 "$work/slurm/slurmctld.log" "$work/slurm/slurmd.log" 2>&1)"

make_pictures
# The README's array job, with eight tasks and the retry rule.
cat > "$work/convert.sh" <<JOB
#!/bin/bash
#SBATCH --array=1-8 --cpus-per-task=1
cd "$work"
"$batch" -j "\$SLURM_CPUS_PER_TASK" -o out -f png --if-exists skip \\
  --files-from list -0 --shard "\$SLURM_ARRAY_TASK_ID/8" > "log-\$SLURM_ARRAY_TASK_ID.txt"
JOB
wait_for_queue() {
  for _ in $(seq 600); do [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return; sleep 0.2; done
  fail "job $1 did not finish"
}
job=$(sbatch --parsable --chdir="$work" --output=/dev/null "$work/convert.sh")
# Task 3 is cancelled once it has converted some of its files, not all.
for _ in $(seq 600); do
  logged=$(grep -c ' -> ' "$work/log-3.txt" 2>/dev/null || true)
  [ "${logged:-0}" -ge 2 ] && break
  sleep 0.05
done
scancel "${job}_3"
wait_for_queue "$job"
done_before=$(grep -c ' -> ' "$work/log-3.txt" || true)
[ "$done_before" -lt 30 ] || fail "task 3 finished before it was cancelled"
# The scheduler's retry: the same index again.
retry=$(sbatch --parsable --chdir="$work" --output=/dev/null --array=3 "$work/convert.sh")
wait_for_queue "$retry"
check_outputs 8
grep -q 'ｽｷｯﾌﾟ' "$work/log-3.txt" || fail "the retried task converted its finished files again"
echo "Slurm: 240 pictures in 8 tasks, task 3 cancelled after $done_before of its 30 and retried:" \
  "$(echo "$(date +%s.%N) - $start" | bc) s"
