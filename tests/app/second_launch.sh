#!/usr/bin/env bash
# A second launch of the desktop client on a data folder that a running copy
# holds: with a session bus it brings that copy forward and ends at once;
# without one, the folder's lock turns it away. Either way the running copy
# keeps its staging folder and runs on.
# Usage (inside a keyring session and a display): second_launch.sh PROGRAM
set -euo pipefail

program="$1"
work="$(mktemp -d)"
data="$work/data"
first=""
cleanup() {
  if [ -n "$first" ]; then
    kill "$first" 2>/dev/null || true
    wait "$first" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "second_launch: $*" >&2
  [ -f "$work/first.log" ] && sed 's/^/first: /' "$work/first.log" >&2
  exit 1
}

export TANGLEWICK_DATA_DIR="$data"
"$program" >"$work/first.log" 2>&1 &
first=$!

# The database is made after staging was emptied: from then on the first
# copy does not touch staging again.
deadline=$((SECONDS + 60))
until [ -f "$data/tanglewick.db" ]; do
  kill -0 "$first" 2>/dev/null || fail "the first copy ended early"
  [ "$SECONDS" -lt "$deadline" ] || fail "the first copy did not start"
  sleep 0.05
done
mkdir -p "$data/staging"
echo "upload in progress" >"$data/staging/marker"

status=0
timeout 60 "$program" >"$work/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "the second launch ended with $status: $(cat "$work/second.log")"
deadline=$((SECONDS + 30))
until grep -q "brought this window forward" "$work/first.log"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the running copy was not asked to come forward"
  sleep 0.05
done

status=0
timeout 60 env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR "$program" >"$work/third.log" 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "a launch without a session bus ran beside the first"
grep -q "Tanglewick is already running with the data folder $data" "$work/third.log" ||
  fail "unexpected text without a session bus: $(cat "$work/third.log")"

[ -f "$data/staging/marker" ] || fail "a second launch emptied the running copy's staging folder"
kill -0 "$first" 2>/dev/null || fail "the first copy did not survive the second launch"
echo "second launch: brought forward and ended; third: refused by the lock"
