#!/usr/bin/env bash
# Sets up the machine, then builds and runs every test: the plain build (warnings as errors), a
# batch as a Slurm job array on a one-node cluster started here, the sanitizer build, the fuzz
# target, and the cross builds for 32-bit ARM Linux (under qemu-arm) and for Windows (under Wine).
# Each stage uses its own build folder under build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)

stage() { printf '\n==== %s\n' "$*" >&2; }

stage "plain build and tests"
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release -DRASTERO_WERROR=ON -DRASTERO_BUILD_TESTS=ON
cmake --build build/plain -j "$jobs"
ctest --test-dir build/plain --output-on-failure -j "$jobs"

stage "a Slurm job array on a one-node cluster of this machine (the plain build's tool)"
bash scripts/cluster/test-slurm.sh build/plain/cli/rastero

stage "sanitizer build and tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
CXX=clang++ cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTERO_WERROR=ON -DRASTERO_SANITIZE=ON \
  -DRASTERO_BUILD_TESTS=ON
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

stage "32-bit ARM Linux build, unit tests under qemu-arm"
cmake -S . -B build/arm -DCMAKE_BUILD_TYPE=Release -DRASTERO_WERROR=ON -DRASTERO_BUILD_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabi.cmake
cmake --build build/arm -j "$jobs"
ctest --test-dir build/arm --output-on-failure -j "$jobs"

stage "fuzzing under the sanitizers: replay the seed corpus, then fuzz each target for ${RASTERO_FUZZ_SECONDS:-60} s"
# RASTERO_FUZZ also shrinks the library's blocks, so the small inputs cross many of them.
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTERO_WERROR=ON -DRASTERO_SANITIZE=ON \
  -DRASTERO_FUZZ=ON -DRASTERO_BUILD_TESTS=OFF
cmake --build build/fuzz -j "$jobs" --target rastero_fuzz_load_save rastero_fuzz_mosaic rastero_fuzz_wide \
  rastero_fuzz_redaction rastero_fuzz_run_length rastero_fuzz_jpeg rastero_fuzz_png
# libFuzzer runs every seed first, then mutates; its log is long, so it is shown only on failure.
# New inputs go to a folder of the build; the committed corpus (fuzz/corpus/) is only read.
for target in load_save mosaic wide redaction run_length jpeg png; do
  program="build/fuzz/fuzz/rastero_fuzz_$target"
  mkdir -p "build/fuzz/corpus-$target"
  if ! ASAN_OPTIONS=detect_leaks=1 "$program" -max_total_time="${RASTERO_FUZZ_SECONDS:-60}" -max_len=4096 \
      -rss_limit_mb=2048 -timeout=25 "build/fuzz/corpus-$target" "fuzz/corpus/$target" \
      2> "build/fuzz/$target.log"; then
    tail -n 60 "build/fuzz/$target.log" >&2
    exit 1
  fi
  tail -n 1 "build/fuzz/$target.log" >&2
done

stage "64-bit Windows build (MinGW-w64): the DLL, its host program and the unit tests under Wine"
cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release -DRASTERO_WERROR=ON -DRASTERO_BUILD_TESTS=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure -j "$jobs"

stage "all tests passed"
