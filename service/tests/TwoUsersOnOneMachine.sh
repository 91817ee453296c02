#!/usr/bin/env bash
# Two users on one machine, each starting the program through scripts/local-service.sh as run.sh
# does: the director's start runs the local service, the actor's uses that same service, and the
# director's invitation is accepted. Each user has a HOME and data folder of its own; the
# "programs" are the requests the program would send. Every wait is bounded.
# Usage: TwoUsersOnOneMachine.sh SOURCE_DIR SERVICE_BINARY
set -euo pipefail
source_dir=$1
export QUILLORA_SERVICE=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quillora-two-users-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A free port: one that nothing answers on, below the range the system takes connections' own
# ports from (such a port, in use by a connection, cannot be listened on).
low=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[ "$low" -gt 12000 ] || low=32768
for _ in $(seq 50); do
  port=$((10000 + RANDOM % (low - 10000)))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done
export QUILLORA_LOCAL_SERVICE_PORT=$port

# post ENDPOINT NAME=VALUE...: the reply of a multipart form, as the program sends it.
post() {
  local endpoint=$1 boundary=QuilloraTwoUsers body="" field length
  shift
  for field in "$@"; do
    body+="--$boundary"$'\r\n'"Content-Disposition: form-data; name=\"${field%%=*}\""$'\r\n\r\n'"${field#*=}"$'\r\n'
  done
  body+="--$boundary--"$'\r\n'
  length=$(printf %s "$body" | LC_ALL=C wc -c)
  timeout 30 bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1"; printf %s "$2" >&3; cat <&3' _ "$QUILLORA_LOCAL_SERVICE_PORT" \
    "POST /php/$endpoint.php HTTP/1.0"$'\r\n'"Host: 127.0.0.1"$'\r\n'"Content-Type: multipart/form-data; boundary=$boundary"$'\r\n'"Content-Length: $length"$'\r\n\r\n'"$body"
}
# mailed_code OUTBOX ADDRESS: the device code of the newest mail to the address.
mailed_code() {
  local file
  file=$(grep -l "^To: $2"$'\r'"\$" "$1"/*.txt | tail -1)
  sed -n '/^\r$/,$p' "$file" | grep -o '[0-9]\{8\}' | head -1
}
# account OUTBOX ADDRESS: registers and verifies the address; its device code.
account() {
  post register "Email=$2" "Native=English" >/dev/null
  local code
  code=$(mailed_code "$1" "$2")
  post verifycode "Email=$2" "DeviceID=$code" "DeviceID2=device" | grep -q '<Success>0</Success>' ||
    return 1
  echo "$code"
}
export -f post mailed_code account

director_outbox="$work/director/.local/share/Quillora/LocalService/outbox"
cat >"$work/director.sh" <<'SCRIPT'
set -euo pipefail
code=$(account "$OUTBOX" dir@example.com)
post commitproduction "Rg=dir@example.com" "DeviceID=$code" "OriginalName=Hamlet" "Name=Hamlet" \
  "AddedCharacters=Офелия" "UpdatedPersonnel=Zoë Ærø-Łódź,zoe@example.com" \
  "UpdatedActingRoles=Zoë Ærø-Łódź,Офелия,p" >"$WORK/commit.xml"
post getproduction "Rg=dir@example.com" "DeviceID=$code" "OriginalName=Hamlet" |
  sed -n 's|.*<ProductionCode>\([^<]*\)</ProductionCode>.*|\1|p' >"$WORK/production.code"
grep -o 'Code="[^"]*"' "$WORK/commit.xml" | head -1 | cut -d'"' -f2 >"$WORK/crew.code"
touch "$WORK/invited"
# The director's program stays open while the actor works.
for _ in $(seq 1200); do
  [ -e "$WORK/accepted" ] && exit 0
  sleep 0.1
done
exit 1
SCRIPT
cat >"$work/actor.sh" <<'SCRIPT'
set -euo pipefail
# The first user reads the actor's mail from the outbox, as the script told the actor.
code=$(account "$OUTBOX" zoe@example.com)
post acceptinvite "Rg=zoe@example.com" "DeviceID=$code" "ProductionCode=$(cat "$WORK/production.code")" \
  "CrewCode=$(cat "$WORK/crew.code")" >"$WORK/accept.xml"
SCRIPT

as_user() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  HOME="$work/$name" XDG_DATA_HOME="$work/$name/.local/share" XDG_CONFIG_HOME="$work/$name/.config" \
    WORK="$work" OUTBOX="$director_outbox" "$source_dir/scripts/local-service.sh" "$@"
}

as_user director bash "$work/director.sh" 2>"$work/director.err" &
director=$!
for _ in $(seq 600); do
  [ -e "$work/invited" ] && break
  kill -0 "$director" 2>/dev/null || break
  sleep 0.1
done
[ -e "$work/invited" ] || fail "the director's road did not reach the invitation: $(cat "$work/director.err")"
[ -s "$work/production.code" ] && [ -s "$work/crew.code" ] || fail "no production or crew code"

as_user actor bash "$work/actor.sh" 2>"$work/actor.err" || fail "the actor's start failed: $(cat "$work/actor.err")"
touch "$work/accepted"
wait "$director" || fail "the director's program did not end well: $(cat "$work/director.err")"

grep -q "Using the Quillora local service that .* runs on 127.0.0.1:$port" "$work/actor.err" ||
  fail "the actor was not told which service is used: $(cat "$work/actor.err")"
[ ! -e "$work/actor/.local/share/Quillora/LocalService" ] || fail "a second service was started for the actor"
grep -q '<Success>0</Success>' "$work/accept.xml" || fail "the invitation was not accepted: $(cat "$work/accept.xml")"
grep -q 'Офелия' "$work/accept.xml" || fail "the job does not hold the role: $(cat "$work/accept.xml")"
echo "two users on one machine: director, invitation and acceptance through one local service"
