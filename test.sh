#!/usr/bin/env bash
# Installs what is missing, builds in Release with assertions on (a warning in the project's own
# code an error), and runs every test; then the same tests under ThreadSanitizer (foundation,
# utilities, platform layers, the local service's loops, workers and filer) and under
# AddressSanitizer with UndefinedBehaviorSanitizer and leak checks (everything but the JUCE
# layer), and the fuzzers of the readers of outside data from that sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${BENCH_PACKAGES[@]}"

jobs=$(nproc)
step() { echo "== $* ($(date +%T))"; }

step "Release build and tests"
# A warning in the project's own code fails this build.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUILLORA_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

step "ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DQUILLORA_TSAN=ON \
  -DQUILLORA_COMPONENTS="zepgen;zeputil;zepxml;rules;service" >/dev/null
cmake --build build-tsan -j"$jobs"
# The speech layer loads and unloads libespeak-ng at run time, which ThreadSanitizer's thread
# records do not follow; it runs under the other two builds.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L 'zepgen|zeputil|platform' \
  -E 'platform_SpeechLayerTest'
# The service's tests of its front, workers, life, outbox and log: its loops, the hand-back of a
# connection between a worker and a loop, the filer and the log's folding (the others measure
# memory, which the sanitizer's own allocator does not show, or only its storage).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" \
  -R 'service_(HttpFront|SeveralUsers|ServiceLife|Workers|Outbox|Checkpointer)Test$'
# Of one caller's connections, the requests a worker takes over from their loops as their turns
# come, some closed by their caller meanwhile (the file's other tests measure memory).
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build-tsan/tests/service_HostileConnectionsTest --gtest_filter='FrontTest.RequestsLetGoByTheirTurns*'

# One clang build serves both: every test but the JUCE layer's under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the libFuzzer programs. A warning in the project's own code fails
# it, clang's thread safety analysis among them.
step "AddressSanitizer, UndefinedBehaviorSanitizer and fuzzers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DQUILLORA_FUZZ=ON \
  -DQUILLORA_GUI=OFF -DQUILLORA_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$jobs"
ASAN_OPTIONS="detect_leaks=1 abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1" \
  ctest --test-dir build-fuzz --output-on-failure -j"$jobs"
scripts/run-fuzzers.sh build-fuzz/fuzz "${QUILLORA_FUZZ_SECONDS:-20}" "$jobs"
step "done"
