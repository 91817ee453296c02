#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program. Unless the settings name a web service
# ("Service Host" in the section Application), the local service is started on loopback with its
# state in the user data folder, and stopped again when the program ends.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
# Configured once; a later build re-configures by itself when a CMake file changed. Only what
# runs here is built: the program, the local service and the web pages, not the tests.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target Quillora quillora-service quillora_web

store="${QUILLORA_REGISTRY_USER_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/Quillora}/registry.txt"
configured=$(awk '/^\[/ { inApp = ($0 == "[Software\\Quillora\\Quillora\\Application]") }
                  inApp && /^"Service Host"="[^"]+"/ { print "yes" }' "$store" 2>/dev/null || true)
if [ -n "$configured" ]; then
  exec build/bin/Quillora "$@"
fi

state="${XDG_DATA_HOME:-$HOME/.local/share}/Quillora/LocalService"
mkdir -p "$state"
port=8531
build/bin/quillora-service --state "$state" --data web/translations --port "$port" \
  >"$state/service.port" 2>"$state/service.log" &
service=$!
trap 'kill "$service" 2>/dev/null; wait "$service" 2>/dev/null || true' EXIT
# The service prints its port on its first line once it listens.
for _ in $(seq 100); do
  [ -s "$state/service.port" ] && break
  kill -0 "$service" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$state/service.port" ] || ! kill -0 "$service" 2>/dev/null; then
  echo "The local service did not start (is port $port in use?):" >&2
  cat "$state/service.log" >&2
  exit 1
fi
build/bin/Quillora "$@"
