#!/usr/bin/env bash
# Runs a command on a private virtual X display and returns its exit status.
# Usage: scripts/virtual-display.sh WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENTS...]
# The server picks a free display number itself and names it once it accepts connections, so no
# other display's start or end can take it over in between (guessing a free number from the lock
# files, as xvfb-run -a does, can hand two parallel runs one display). Only holders of the cookie
# may connect; the server ends with the command.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
screen="$1"
shift
dir="$(mktemp -d)"
xpid=""
finish() {
  if [ -n "$xpid" ]; then
    kill -TERM "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
export XAUTHORITY="$dir/Xauthority"
touch "$XAUTHORITY"
cookie="$(mcookie)"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" # the server takes every cookie of its file
mkfifo "$dir/display"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" 3>"$dir/display" 2>"$dir/Xvfb.log" &
xpid=$!
number=""
read -r -t 20 number <"$dir/display" || true
if [ -z "$number" ]; then
  echo "the virtual display did not start:" >&2
  cat "$dir/Xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
status=0
"$@" || status=$?
exit "$status"
