#!/usr/bin/env bash
# Runs a rastero batch as a Slurm job array on a one-node cluster of this machine and checks it:
#
#   bash scripts/cluster/test-slurm.sh [RASTERO]     (default: build/plain/cli/rastero)
#
# Starts munged with a key of its own, slurmctld and slurmd (Debian's munge and slurm-wlm) on
# localhost with a configuration, state and logs in a temporary folder, so nothing of the machine's
# own setup is used or changed; needs root (the daemons run as root) and no systemd or cgroups.
# Submits rastero-array.sbatch as four tasks over a few hundred small generated files, checks the
# outputs against a single-process batch byte for byte and that each job ran once, then submits it
# again with --skip-existing and checks that nothing was written. The daemons it started are always
# stopped, whatever happens.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tool=$(realpath "${1:-$here/../../build/plain/cli/rastero}")
[ -x "$tool" ] || { echo "test-slurm: no rastero at $tool; build it first" >&2; exit 1; }
for program in munged slurmctld slurmd sbatch sinfo scontrol python3; do
    command -v "$program" >/dev/null || { echo "test-slurm: $program is missing (packages slurm-wlm and munge)" >&2; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "test-slurm: run it as root; the daemons run as root" >&2; exit 1; }

work=$(mktemp -d /tmp/rastero-slurm.XXXXXX)
chmod 700 "$work"
daemons=()
# The array under way, cancelled if the test ends before it does.
array=""
# The step daemons of this cluster's tasks: they keep its slurmd log open.
our_steps() {
    local process file
    for process in /proc/[0-9]*; do
        [ "$(cat "$process/comm" 2>/dev/null)" = slurmstepd ] || continue
        for file in "$process"/fd/*; do
            [ "$(readlink "$file" 2>/dev/null)" = "$work/log/slurmd.log" ] && { echo "${process#/proc/}"; break; }
        done
    done
    return 0
}
finish() {
    local status=$?
    # Whatever fails here, the daemons must still be stopped.
    set +e
    [ -n "$array" ] && timeout 10 scancel "$array" 2>/dev/null
    # The step daemons outlive their tasks a little.
    for _ in $(seq 50); do
        [ -z "$(our_steps)" ] && break
        sleep 0.2
    done
    for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
    if [ "$status" -ne 0 ]; then
        for log in "$work"/log/*; do
            [ -f "$log" ] && { echo "---- $log" >&2; tail -n 30 "$log" >&2; }
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
fail() { echo "test-slurm: $*" >&2; exit 1; }

mkdir -p "$work/munge" "$work/log" "$work/ctld" "$work/slurmd"
# munged wants everyone to reach its socket; the key itself stays the owner's.
chmod 755 "$work/munge"

# A key of our own, so an installed munged (and its key) is neither needed nor touched. --force
# keeps munged's checks of the folders above its files (/tmp on some systems) from stopping a
# daemon that lives for seconds.
head -c 1024 /dev/urandom > "$work/munge/munge.key"
chmod 600 "$work/munge/munge.key"
munged --foreground --force --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
    --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" --log-file="$work/log/munged.log" \
    >"$work/log/munged.out" 2>&1 &
daemons+=($!)

# Free ports, so a cluster already on this machine (or another run of this test) is not met.
read -r controller_port node_port < <(python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in held))')
node=$(hostname -s)
cat > "$work/slurm.conf" <<CONF
ClusterName=rastero-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$controller_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/slurmd
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
MinJobAge=600
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

# munged makes its socket when it is ready.
for _ in $(seq 100); do [ -S "$work/munge/socket" ] && break; sleep 0.1; done
[ -S "$work/munge/socket" ] || fail "munged did not start"
slurmctld -D -i -f "$SLURM_CONF" >"$work/log/slurmctld.out" 2>&1 &
daemons+=($!)
slurmd -D -N "$node" -f "$SLURM_CONF" >"$work/log/slurmd.out" 2>&1 &
daemons+=($!)
for _ in $(seq 120); do
    [ "$(timeout 10 sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ] && break
    sleep 0.5
done
[ "$(timeout 10 sinfo -h -n "$node" -o %t 2>/dev/null)" = idle ] || fail "the node did not come up idle"

# The pictures, two lists of the same jobs (into out/ for the array, ref/ for one process) and the
# single-process reference.
cd "$work"
mkdir in out ref
python3 - <<'PY'
import struct

def bmp(path, width, height, seed):
    stride = (width * 3 + 3) & ~3
    rows = b"".join(
        bytes((x * 7 + seed) & 255 if c == 0 else (y * 5 + seed * 3) & 255 if c == 1 else (x * y + seed) & 255
              for x in range(width) for c in range(3)) + b"\0" * (stride - width * 3)
        for y in range(height))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)

regions = ["2 3 30 25", "--box 12x9+4+5", "--box 20x10+1+1 --fill black --rect 5,5,15,15", "--cell 4 --rect 0,0,16,16"]
lines = {"out": [], "ref": []}
for i in range(300):
    name = f"photo {i:03d}.bmp" if i % 50 == 7 else f"{i:03d}.bmp"
    bmp(f"in/{name}", 24 + i % 17, 18 + i % 11, i)
    for folder in lines:
        lines[folder].append(f'"in/{name}" "{folder}/{name}" {regions[i % len(regions)]}')
for folder, text in lines.items():
    with open(f"{folder}.list", "w") as f:
        f.write("# generated jobs\n" + "\n".join(text) + "\n")
PY
"$tool" pixelate --list ref.list --jobs 1 || fail "the single-process batch failed"

# Snapshot of every output: inode, modification time to the nanosecond, size.
snapshot() { find out -type f -printf '%i %T@ %s %p\n' | sort; }

# Waits for the array to end, with a time limit, and fails unless every task ended with 0.
run_array() {
    local reports=$1
    shift
    local job
    job=$(RASTERO="$tool" timeout 60 sbatch --parsable --array=1-4 --output="$work/log/task-%A-%a.log" \
        "$here/rastero-array.sbatch" out.list "$reports" "$@") || fail "sbatch refused the array or did not answer within 60 s"
    job=${job%%;*}
    array=$job
    # squeue lists the tasks still pending or running; when it cannot ask, the array may still run.
    ended() { local queued; queued=$(timeout 10 squeue -h -j "$job" -o %i 2>/dev/null) && [ -z "$queued" ]; }
    for _ in $(seq 600); do
        ended && break
        sleep 0.2
    done
    ended || fail "the array did not end within 120 s"
    local codes
    codes=$(timeout 10 scontrol -o show job "$job" | grep -o 'ExitCode=[0-9:]*' | sort -u)
    [ "$codes" = "ExitCode=0:0" ] || fail "the array's tasks ended with $codes"
    array=""
}

# Checks that the shards' reports name every job once, each in the shard that owns it, all with
# the status given.
check_reports() {
    python3 - "$1" "$2" <<'PY'
import json, sys
folder, want = sys.argv[1], sys.argv[2]
seen = {}
for shard in range(1, 5):
    for line in open(f"{folder}/shard-{shard}.jsonl"):
        record = json.loads(line)
        job = record["job"]
        assert job % 4 == shard % 4, f"job {job} ran in shard {shard}"
        assert job not in seen, f"job {job} ran twice"
        assert record["status"] == want, f"job {job}: status {record['status']}, want {want}"
        assert record["output"].startswith("out/"), record["output"]
        seen[job] = record
assert sorted(seen) == list(range(1, 301)), f"{len(seen)} jobs reported"
PY
}

run_array reports-1
check_reports reports-1 written || fail "the first run's reports are wrong"
for ref in ref/*.bmp; do
    cmp -s "$ref" "out/${ref#ref/}" || fail "out/${ref#ref/} differs from the single-process batch"
done
[ "$(ls out | wc -l)" -eq 300 ] || fail "out/ holds $(ls out | wc -l) files, not 300"
before=$(snapshot)

run_array reports-2 --skip-existing
check_reports reports-2 skipped || fail "the resubmission's reports are wrong"
[ "$(snapshot)" = "$before" ] || fail "the resubmission with --skip-existing wrote files"

echo "test-slurm: a four-task array wrote the single-process batch's 300 files; resubmitted, it skipped them all"
