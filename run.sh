#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program. Unless the settings name a web service
# ("Service Host" in the section Application), the program uses the local service on loopback:
# the one already running on this machine, or one started with its state in the user data folder
# and stopped again when the program ends (scripts/local-service.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
# Configured once; a later build re-configures by itself when a CMake file changed. Only what
# runs here is built: the program, the local service and the web pages, not the tests. The
# build is skipped when no file of the checkout (tracked or not, outside the build folders) has
# been added, removed or changed since the last build here ended well, and its outputs are there.
sources() {
  find . \( -path ./.git -o -path ./build -o -path './build-*' \) -prune -o -type f -printf '%p %s %T@\n' |
    LC_ALL=C sort | sha256sum
}
stamp=build/run-sources.stamp
before=$(sources)
if [ "$(cat "$stamp" 2>/dev/null)" != "$before" ] || [ ! -x build/bin/Quillora ] ||
  [ ! -x build/bin/quillora-service ] || [ ! -d "build/bin/Local Web" ]; then
  rm -f "$stamp"
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target Quillora quillora-service quillora_web
  echo "$before" >"$stamp"
fi

store="${QUILLORA_REGISTRY_USER_DIR:-${XDG_CONFIG_HOME:-$HOME/.config}/Quillora}/registry.txt"
configured=$(awk '/^\[/ { inApp = ($0 == "[Software\\Quillora\\Quillora\\Application]") }
                  inApp && /^"Service Host"="[^"]+"/ { print "yes" }' "$store" 2>/dev/null || true)
if [ -n "$configured" ]; then
  exec build/bin/Quillora "$@"
fi

# The local service of this machine: one already running (another user's, say) is used.
exec scripts/local-service.sh build/bin/Quillora "$@"
