#!/usr/bin/env bash
# Installs what is missing, builds in Release with assertions on, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# ThreadSanitizer over the foundation and utility libraries.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TSAN=ON \
  -DQUILLORA_COMPONENTS="zepgen;zeputil" >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L 'zepgen|zeputil|platform'

# Fuzzers of the readers of outside data, with clang's libFuzzer.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DQUILLORA_FUZZ=ON \
  -DQUILLORA_COMPONENTS="zepgen;zeputil;zepxml;zepsndconv" >/dev/null
cmake --build build-fuzz -j"$jobs"
scripts/run-fuzzers.sh build-fuzz/fuzz "${QUILLORA_FUZZ_SECONDS:-60}"
