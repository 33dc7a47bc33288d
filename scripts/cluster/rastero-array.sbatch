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
if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
    echo "usage: sbatch --array=1-N $0 LIST REPORTS [OPTION...]" >&2
    exit 2
fi
list=$1
reports=$2
shift 2
count=$SLURM_ARRAY_TASK_COUNT
# The shards are counted from 1 whatever the array's first index, but every index must be there.
if [ $((SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1)) -ne "$count" ]; then
    echo "rastero-array: give the array as --array=1-N, without steps or gaps" >&2
    exit 2
fi
shard=$((SLURM_ARRAY_TASK_ID - SLURM_ARRAY_TASK_MIN + 1))
mkdir -p "$reports"
exec "${RASTERO:-rastero}" pixelate --list "$list" --shard "$shard/$count" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
    --report "$reports/shard-$shard.jsonl" "$@"
