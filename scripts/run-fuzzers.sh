#!/usr/bin/env bash
# run-fuzzers.sh DIR SECONDS [JOBS]: runs every fuzzer in DIR for SECONDS, JOBS at a time,
# starting from its seed corpus (<folder>/fuzz/corpus/<fuzzer name>) when there is one.
# Fails when any fuzzer finds a crash, a leak or a time-out.
set -euo pipefail
dir=$1; seconds=$2; jobs=${3:-1}
[ -d "$dir" ] || { echo "no fuzzers in $dir"; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)

fuzz_one() {
  local fuzzer=$1 name work seeds
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  seeds=$(find "$root" -path "*/fuzz/corpus/$name" -type d -not -path "*/build*" | head -n 1)
  if "$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/" "$work" ${seeds:+"$seeds"} >"$work/log" 2>&1; then
    echo "$name: $(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$') runs, no finding"
    rm -rf "$work"
  else
    tail -n 60 "$work/log"
    echo "$name: finding, input kept in $work"
    return 1
  fi
}
export -f fuzz_one
export root seconds

fuzzers=$(find "$dir" -maxdepth 1 -type f -perm -u+x -name '*Fuzz' | sort)
[ -n "$fuzzers" ] || { echo "no fuzzers in $dir"; exit 1; }
echo "fuzzing $(echo "$fuzzers" | wc -l) programs for ${seconds}s each, $jobs at a time"
echo "$fuzzers" | xargs -P "$jobs" -I{} bash -c 'fuzz_one "$1"' _ {}
