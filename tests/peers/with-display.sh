#!/usr/bin/env bash
# Runs a command on a display of its own: starts Xvfb on a free display
# number, runs the command with DISPLAY set, and stops that Xvfb (by its PID)
# afterwards, also when the command fails. Exits with the command's status.
# Usage: with-display.sh CMD ARGS...
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD ARGS..." >&2
  exit 2
fi

workdir="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb writes the display number it chose to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
xvfb_pid=$!

deadline=$((SECONDS + 15))
until grep -q '^[0-9][0-9]*$' "$workdir/display" 2>/dev/null; do
  if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
    echo "with-display: Xvfb did not start" >&2
    cat "$workdir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done

export DISPLAY=":$(head -n 1 "$workdir/display")"
# The accessibility bus is not running here; GTK need not look for it.
export NO_AT_BRIDGE=1
"$@"
exit $?
