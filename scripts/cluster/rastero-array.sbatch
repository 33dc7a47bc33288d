#!/bin/bash
# One shard of a rastero batch for each task of a Slurm job array:
#
#   sbatch --array=1-N scripts/cluster/rastero-array.sbatch LIST REPORTS [OPTION...]
#
# Task K of N runs "rastero pixelate --list LIST --shard K/N --report REPORTS/shard-K.jsonl
# OPTION...", so the N tasks together do every line of LIST once, each checking the whole list
# first. Add --skip-existing to finish only what an earlier run left undone. Relative paths are
# taken from the folder sbatch was run in. RASTERO names the tool (default: rastero on the PATH);
# a task pixelates as many files at once as it has CPUs (sbatch -c, default 1).
#SBATCH --job-name=rastero
#SBATCH --cpus-per-task=1
set -euo pipefail

usage() {
    cat <<USAGE
usage: sbatch --array=1-N $0 LIST REPORTS [OPTION...]
Runs shard K of N of "rastero pixelate --list LIST" as task K of a Slurm job array of N tasks,
its report in REPORTS/shard-K.jsonl; OPTIONs go to rastero (--skip-existing finishes what an
earlier run left undone). RASTERO names the tool (default: rastero on the PATH).
USAGE
}

fail() {
    echo "rastero-array: $*" >&2
    exit 2
}

# The array's numbers as Slurm sets them: plain digits, read as decimal (a leading 0 is no octal
# here), and never evaluated as an expression, which would run what a crafted value holds.
array_number() {
    local name=$1
    local value=${!name-}
    [ -n "$value" ] || fail "$name is not set: submit this script with sbatch --array=1-N"
    [[ $value =~ ^[0-9]{1,9}$ ]] || fail "$name must be a whole number, not '$value'"
    echo $((10#$value))
}

case ${1-} in
-h | --help)
    usage
    exit 0
    ;;
esac
if [ $# -lt 2 ]; then
    usage >&2
    exit 2
fi
list=$1
reports=$2
shift 2
task=$(array_number SLURM_ARRAY_TASK_ID) || exit 2
count=$(array_number SLURM_ARRAY_TASK_COUNT) || exit 2
first=$(array_number SLURM_ARRAY_TASK_MIN) || exit 2
last=$(array_number SLURM_ARRAY_TASK_MAX) || exit 2
step=1
if [ -n "${SLURM_ARRAY_TASK_STEP-}" ]; then step=$(array_number SLURM_ARRAY_TASK_STEP) || exit 2; fi
# The shards are counted from 1 whatever the array's first index, but every index must be there.
if [ "$step" -ne 1 ] || [ $((last - first + 1)) -ne "$count" ] || [ "$task" -lt "$first" ] || [ "$task" -gt "$last" ]; then
    fail "give the array as --array=1-N, without steps or gaps"
fi
shard=$((task - first + 1))
mkdir -p "$reports"
exec "${RASTERO:-rastero}" pixelate --list "$list" --shard "$shard/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --report "$reports/shard-$shard.jsonl" "$@"
