#!/usr/bin/env bash
# local-service.sh PROGRAM [ARGS...]: runs the program with the local service on 127.0.0.1:8531.
# When the Quillora local service already answers there (another user's, say, on this machine),
# the program uses that one; when the port is free, the service is started with its state in
# the user data folder and stopped again when the program ends; when another program holds the
# port, it says what to do and ends with status 1.
# QUILLORA_SERVICE names the service program (default build/bin/quillora-service) and
# QUILLORA_LOCAL_SERVICE_PORT another port, for tests of this script: the program itself always
# looks at 8531 unless its settings name a service.
set -euo pipefail
cd "$(dirname "$0")/.."
port="${QUILLORA_LOCAL_SERVICE_PORT:-8531}"
binary="${QUILLORA_SERVICE:-build/bin/quillora-service}"

# True when GET / on the port answers with the service's own page, within three seconds.
answers_as_service() {
  timeout 3 bash -c '
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n" >&3
    grep -q "<meta name=\"generator\" content=\"quillora-service\">" <&3' _ "$1" 2>/dev/null
}

# The user whose socket listens on the port on 127.0.0.1, from the kernel's table.
listener_name() {
  local hex uid
  hex=$(printf '%04X' "$1")
  uid=$(awk -v p="0100007F:$hex" '$2 == p && $4 == "0A" { print $8; exit }' /proc/net/tcp 2>/dev/null || true)
  [ -n "$uid" ] && getent passwd "$uid" | cut -d: -f1
}

if answers_as_service "$port"; then
  owner=$(listener_name "$port" || true)
  owner="${owner:-another user}"
  echo "Using the Quillora local service that $owner runs on 127.0.0.1:$port." >&2
  if [ "$owner" != "$(id -un)" ]; then
    echo "Its e-mails, yours included, are files in the outbox folder of $owner (by default" \
      "~$owner/.local/share/Quillora/LocalService/outbox/), which only $owner can open: ask" \
      "$owner for your device code and your invitation, which $owner reads out with" \
      "grep -l \"^To: <your address>\" ~/.local/share/Quillora/LocalService/outbox/*.txt | tail -1 | xargs cat" >&2
  fi
  exec "$@"
fi

state="${XDG_DATA_HOME:-$HOME/.local/share}/Quillora/LocalService"
mkdir -p "$state"
"$binary" --state "$state" --data web/translations --port "$port" \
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
  echo "The local service did not start:" >&2
  cat "$state/service.log" >&2
  if ! answers_as_service "$port" && (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    echo "Another program holds port $port on 127.0.0.1. Stop it, or name another web service" \
      "with \"Service Host\" in the section \"Application\" of the settings (see README.md)." >&2
  fi
  exit 1
fi
"$@"
