#!/bin/bash
# The Slurm array script ($1) as sbatch would start it, with the array's variables set or unset,
# good or crafted, and a stand-in tool that prints the arguments it gets.
script=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
printf '#!/bin/sh\necho "$@"\n' > tool
chmod +x tool
failed=0

# check NAME STATUS OUTPUT-PART VARIABLE=VALUE... -- ARGUMENT...
check() {
    local name=$1 want_status=$2 want=$3
    shift 3
    local variables=()
    while [ "$1" != -- ]; do
        variables+=("$1")
        shift
    done
    shift
    local output status
    output=$(env -u SLURM_ARRAY_TASK_ID -u SLURM_ARRAY_TASK_COUNT -u SLURM_ARRAY_TASK_MIN -u SLURM_ARRAY_TASK_MAX \
        -u SLURM_ARRAY_TASK_STEP -u SLURM_CPUS_PER_TASK RASTERO=./tool "${variables[@]}" bash "$script" "$@" 2>&1)
    status=$?
    if [ "$status" != "$want_status" ] || [[ $output != *"$want"* ]]; then
        echo "$name: have status $status and '$output', want $want_status and '$want'"
        failed=1
    fi
    if [ -e pwned ]; then
        echo "$name: a variable's value was run"
        rm -f pwned
        failed=1
    fi
}

array=(SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=4
       SLURM_ARRAY_TASK_STEP=1)
check "task 2 of 4" 0 "pixelate --list l --shard 2/4 --jobs 1 --report r/shard-2.jsonl --skip-existing" \
    "${array[@]}" -- l r --skip-existing
check "an array from 0, with leading zeros" 0 "--shard 10/10 --jobs 3 --report r/shard-10.jsonl" \
    SLURM_ARRAY_TASK_ID=09 SLURM_ARRAY_TASK_COUNT=10 SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=09 \
    SLURM_CPUS_PER_TASK=3 -- l r
check "no step variable" 0 "--shard 1/1" SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_COUNT=1 SLURM_ARRAY_TASK_MIN=5 \
    SLURM_ARRAY_TASK_MAX=5 -- l r
check "--help" 0 "usage: sbatch --array=1-N" -- --help
check "no arguments" 2 "usage: sbatch --array=1-N" "${array[@]}" --
check "not in an array" 2 "SLURM_ARRAY_TASK_ID is not set" -- l r
check "count unset" 2 "SLURM_ARRAY_TASK_COUNT is not set" SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_MIN=1 \
    SLURM_ARRAY_TASK_MAX=4 -- l r
check "an expression" 2 "SLURM_ARRAY_TASK_COUNT must be a whole number, not '2+2'" "${array[@]}" \
    SLURM_ARRAY_TASK_COUNT=2+2 -- l r
check "a command inside an index" 2 "SLURM_ARRAY_TASK_MAX must be a whole number" "${array[@]}" \
    'SLURM_ARRAY_TASK_MAX=a[$(touch pwned)]' -- l r
check "a command inside the task" 2 "SLURM_ARRAY_TASK_ID must be a whole number" "${array[@]}" \
    'SLURM_ARRAY_TASK_ID=x[$(touch pwned)]' -- l r
check "a negative number" 2 "SLURM_ARRAY_TASK_MIN must be a whole number" "${array[@]}" SLURM_ARRAY_TASK_MIN=-1 -- l r
check "too many digits" 2 "SLURM_ARRAY_TASK_ID must be a whole number" "${array[@]}" \
    SLURM_ARRAY_TASK_ID=99999999999999999999 -- l r
check "a step" 2 "without steps or gaps" "${array[@]}" SLURM_ARRAY_TASK_STEP=2 -- l r
check "a gap" 2 "without steps or gaps" "${array[@]}" SLURM_ARRAY_TASK_COUNT=3 -- l r
check "a task outside the array" 2 "without steps or gaps" "${array[@]}" SLURM_ARRAY_TASK_ID=7 -- l r
exit $failed
