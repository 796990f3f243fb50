#!/usr/bin/env bash
# The local trial (scripts/run.sh --simulated) as a user starts it, on a virtual display with a
# window manager: QUV opens with the simulated phone connected in its title; closed with Alt+F4,
# it leaves no process of the trial and no folder behind.
# Usage: simulated-trial-test.sh SOURCE_DIR PROGRAM_FOLDER
#   (run under scripts/virtual-display.sh --window-manager)
set -euo pipefail
src="$1"
bin="$2"
for tool in adb xdotool unshare ip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mark="quv-trial-test-$$-$RANDOM"
tmp="$(mktemp -d)"
runtime="$(mktemp -d)" # beside $tmp, which must be empty at the end
trial=""

# shellcheck source=scripts/launch-helpers.sh
. "$src/scripts/launch-helpers.sh"
# shellcheck source=tests/app/trial-test-helpers.sh
. "$src/tests/app/trial-test-helpers.sh"
cleanup() {
  local p
  if [ -n "$trial" ]; then kill -TERM "$trial" 2>/dev/null || true; wait "$trial" 2>/dev/null || true; fi
  for p in $(trial_processes "$mark"); do kill -KILL "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
  if [ -n "$runtime" ]; then rm -rf "$runtime"; fi
}
trap cleanup EXIT

# The sanitizer options of the suite hold: a leak of QUV's at its end fails the trial, as it fails
# any test.
export TMPDIR="$tmp" QUV_RUN_BIN="$bin" QT_QPA_PLATFORM=xcb
# The trial as on a machine without a session bus (a container, a login over ssh), whatever the
# machine running the test has: no bus address and a runtime folder without the user's bus.
# Only the trial's processes carry the mark, not this script's own helpers.
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$runtime" QUV_TRIAL_TEST_MARK="$mark" \
  bash "$src/tests/app/own-network.sh" bash "$src/scripts/run.sh" --simulated &
trial=$!

# A first start: the welcome note comes before the main window and goes with Enter.
if ! await_window "$trial" '^QUV提示$'; then
  echo "FAIL: no welcome note" >&2
  exit 1
fi
xdotool windowactivate --sync "$win" key Return

# The main window once the device poll has seen the phone: "…QUV( <version> ) - 已连接设备( … )".
if ! await_window "$trial" 'QUV\( .*已连接设备'; then
  echo "FAIL: no main window with the phone connected in its title" >&2
  exit 1
fi
echo "window: $(xdotool getwindowname "$win")"

# Closed as a user closes it; the trial then ends on its own.
xdotool windowactivate --sync "$win" key alt+F4
ended() { ! kill -0 "$trial" 2>/dev/null; }
if ! wait_for 60 ended; then
  echo "FAIL: the trial did not end when QUV was closed" >&2
  exit 1
fi
status=0
wait "$trial" || status=$?
trial=""
[ "$status" = 0 ] || { echo "FAIL: the trial ended with status $status" >&2; exit 1; }

fail_if_left_behind "$mark"
if [ -n "$(ls -A "$tmp")" ]; then
  echo "FAIL: folders left behind: $(ls -A "$tmp")" >&2
  exit 1
fi
echo "PASS"
