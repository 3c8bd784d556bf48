#!/usr/bin/env bash
# Usage: with-keyring.sh CMD ARGS...
# Runs CMD with a private, unlocked Secret Service: a fresh HOME, its own
# D-Bus session and a gnome-keyring-daemon whose login keyring is unlocked with
# a throw-away password. Exits with CMD's status and leaves neither the
# temporary HOME nor the keyring daemon behind.
set -euo pipefail

if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD ARGS..." >&2
  exit 2
fi

if [ "${TW_KEYRING_INNER:-}" != 1 ]; then
  home="$(mktemp -d /tmp/tw-keyring-XXXXXX)"
  trap 'rm -rf "$home"' EXIT
  mkdir -m 700 "$home/run"
  status=0
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    TW_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the private session bus from here on.
unset TW_KEYRING_INNER

# The PID of whoever owns the Secret Service name on this bus.
keyring_pid() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.secrets 2>/dev/null | awk '{print $NF}' || true
}

# Any keyring daemon still running with this session's HOME, however it was
# started (the bus may have activated one of its own).
leftover_daemons() {
  local environ pid comm
  for environ in /proc/[0-9]*/environ; do
    pid="${environ#/proc/}"
    pid="${pid%/environ}"
    # Builtins only: this runs once per process on the machine.
    { read -r comm < "/proc/$pid/comm"; } 2>/dev/null || continue
    [ "$comm" = gnome-keyring-d ] || continue
    { tr '\0' '\n' < "$environ"; } 2>/dev/null | grep -qxF "HOME=$HOME" && echo "$pid"
  done
  return 0
}

stop_daemon() {
  local pid="$1" _
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null && return 0
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null || true
}

daemon=""
stop_all() {
  stop_daemon "$daemon"
  for pid in $(leftover_daemons); do stop_daemon "$pid"; done
}
trap stop_all EXIT
trap 'exit 143' TERM INT

eval "$(printf '%s' 'tw-test-keyring-password' \
        | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
for _ in $(seq 100); do
  daemon="$(keyring_pid)"
  [ -n "$daemon" ] && break
  sleep 0.02
done
if [ -z "$daemon" ]; then
  echo "with-keyring.sh: gnome-keyring-daemon did not take the Secret Service name" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
