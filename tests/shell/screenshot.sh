#!/usr/bin/env bash
# Shows the built desktop client on a display of its own and saves a picture
# of the screen, to check by eye that the front end appears. Builds nothing.
# Usage: screenshot.sh [BUILD_DIR] [OUTPUT_PNG] [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$(cd "${1:-$here/../../build}" && pwd)"
output="${2:-$build_dir/tanglewick-screenshot.png}"
seconds="${3:-6}"
program="$build_dir/src/app/tanglewick"

if [ ! -x "$program" ]; then
  echo "screenshot: $program is not built" >&2
  exit 1
fi

data_dir="$(mktemp -d)"
trap 'rm -rf "$data_dir"' EXIT

# Inside the display: start the client, wait, take the picture, stop the
# client by its PID. The client must still be running when the picture is
# taken, or it failed to start.
run_inside() {
  TANGLEWICK_DATA_DIR="$data_dir" "$program" &
  local pid=$!
  sleep "$seconds"
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "screenshot: tanglewick exited early (status $?)" >&2
    return 1
  fi
  import -window root "$output"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

export -f run_inside
export program data_dir seconds output
"$here/../peers/with-display.sh" bash -c run_inside
echo "$output"
