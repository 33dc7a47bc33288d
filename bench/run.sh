#!/usr/bin/env bash
# Builds the tool and the benchmarks in Release mode, makes the inputs once, then runs the
# micro-benchmarks, the side-by-side timing table and the many-files batch (bench.py), and the
# JPEG and PNG region jobs against jpegtran and Pillow (formats.py).
#   bash bench/run.sh [--rounds N] [--pictures a.bmp,b.bmp]
#                     [--micro-only | --table-only | --regions-only | --batch-only | --kept-only |
#                      --formats-only]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build/bench
data=build/bench-data
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTERO_BUILD_BENCHMARKS=ON -DRASTERO_BUILD_TESTS=OFF >/dev/null
# The machines are shared: two compile jobs at most.
cmake --build "$build" -j 2 >/dev/null

parts=micro,table,regions,kept,batch,formats
args=()
for arg in "$@"; do
  case "$arg" in
    --micro-only) parts=micro ;;
    --table-only) parts=table ;;
    --regions-only) parts=regions ;;
    --batch-only) parts=batch ;;
    --kept-only) parts=kept ;;
    --formats-only) parts=formats ;;
    *) args+=("$arg") ;;
  esac
done

# The inputs are made once and kept; the marker names the set, so a newer set is made afresh.
inputs_made() { [ "$(cat "$1/.complete" 2>/dev/null)" = "$2" ]; }

if [[ $parts == *micro* ]]; then
  "$build/bench/rastero_micro_benchmarks" --benchmark_min_time=0.2
fi
python_parts=()
if [[ $parts == *table* || $parts == *regions* || $parts == *kept* ]]; then
  if ! inputs_made "$data" "depths and variants 3"; then
    mkdir -p "$data"
    "$build/bench/rastero_make_inputs" "$data"
    echo "depths and variants 3" >"$data/.complete"
  fi
fi
[[ $parts == *table* ]] && python_parts+=(table)
[[ $parts == *regions* ]] && python_parts+=(regions)
[[ $parts == *kept* ]] && python_parts+=(kept)
if [[ $parts == *batch* ]]; then
  # 1,000 files of 6 MB: about 6 GB here, and as much again for the outputs in /dev/shm.
  if ! inputs_made "$data/many" "1000 of 1920x1080"; then
    rm -rf "$data/many"
    mkdir -p "$data/many"
    "$build/bench/rastero_make_inputs" --many "$data/many" 1000
    echo "1000 of 1920x1080" >"$data/many/.complete"
  fi
  python_parts+=(batch)
fi
if [ ${#python_parts[@]} -gt 0 ]; then
  joined=$(IFS=,; echo "${python_parts[*]}")
  /usr/bin/python3 bench/bench.py "$build/cli/rastero" "$data" --parts "$joined" "${args[@]+"${args[@]}"}"
fi
if [[ $parts == *formats* ]]; then
  # Its inputs are made in $data/formats on the first run; --pictures is the BMP parts' only.
  rounds=()
  for ((i = 0; i < ${#args[@]}; i++)); do
    [ "${args[i]}" = --rounds ] && rounds=(--rounds "${args[i + 1]}")
  done
  /usr/bin/python3 bench/formats.py "$build/bench/rastero_redact_picture" "$data" "${rounds[@]+"${rounds[@]}"}"
fi
