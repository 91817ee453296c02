#!/usr/bin/env bash
# Runs service_bench's side-by-side rounds of this tree's service process against the service
# process of an earlier commit (2711de4 unless one is given), both built in this run: the earlier
# one in a temporary worktree, of which only the service target is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
commit=${1:-2711de4}
build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-3}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
work=$(mktemp -d -p "$build" earlier-XXXXXX)
cleanup() {
  git -C "$root" worktree remove --force "$work/tree" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
git -C "$root" worktree add --detach "$work/tree" "$commit" >/dev/null 2>&1
echo "building the service of $commit in $work" >&2
cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$jobs" --target quillora-service >"$work/build.log" 2>&1 ||
  { tail -40 "$work/build.log" >&2; exit 1; }
cmake --build "$build" -j"$jobs" --target service_bench quillora-service >/dev/null
earlier=$(find "$work/build" -name quillora-service -type f -perm -u+x | head -1)
"$build/bench/service_bench" --earlier "$earlier" "$commit"
