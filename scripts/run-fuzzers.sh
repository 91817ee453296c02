#!/usr/bin/env bash
# run-fuzzers.sh DIR SECONDS: runs every fuzzer in DIR for SECONDS, starting from its seed corpus
# (<library>/fuzz/corpus/<fuzzer name>) when there is one. Fails on the first crash.
set -euo pipefail
dir=$1; seconds=$2
[ -d "$dir" ] || exit 0
root=$(cd "$(dirname "$0")/.." && pwd)
for fuzzer in "$dir"/*Fuzz; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  seeds=$(find "$root" -path "*/fuzz/corpus/$name" -type d -not -path "*/build*" | head -n 1)
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/" "$work" ${seeds:+"$seeds"} \
    >"$work/log" 2>&1 || { tail -n 60 "$work/log"; echo "$name: crash, input kept in $work"; exit 1; }
  grep -E 'stat::number_of_executed_units' "$work/log" || true
  rm -rf "$work"
done
