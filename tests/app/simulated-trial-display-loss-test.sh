#!/usr/bin/env bash
# The local trial (scripts/run.sh --simulated) on an X server of its own, with a window manager:
# the phone goes, F5 says "未检测到手机设备." in a box, and the X server ends while the box is up
# (a logout, a lost remote session). QUV ends, and the trial leaves no process behind.
# Usage: simulated-trial-display-loss-test.sh SOURCE_DIR PROGRAM_FOLDER
#   (run under scripts/virtual-display.sh; the display that ends is the trial's own)
set -euo pipefail
src="$1"
bin="$2"
for tool in adb xdotool Xvfb openbox unshare ip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
mark="quv-trial-test-$$-$RANDOM"
tmp="$(mktemp -d)"
runtime="$(mktemp -d)"
work="$(mktemp -d)"
trial=""
xpid=""

# shellcheck source=scripts/launch-helpers.sh
. "$src/scripts/launch-helpers.sh"
# shellcheck source=tests/app/trial-test-helpers.sh
. "$src/tests/app/trial-test-helpers.sh"
cleanup() {
  local p
  if [ -n "$trial" ]; then kill -TERM "$trial" 2>/dev/null || true; fi
  for p in $(trial_processes "$mark"); do kill -KILL "$p" 2>/dev/null || true; done
  if [ -n "$trial" ]; then wait "$trial" 2>/dev/null || true; fi
  if [ -n "$xpid" ]; then kill -TERM "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  rm -rf "$tmp" "$runtime" "$work"
}
trap cleanup EXIT

# The trial's X server, which the test ends, with a window manager as on a desktop.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp 3>"$work/display" 2>"$work/Xvfb.log" &
xpid=$!
number=""
read -r -t 20 number <"$work/display" || true
[ -n "$number" ] || { echo "FAIL: the trial's X server did not start" >&2; cat "$work/Xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
QUV_TRIAL_TEST_MARK="$mark" start_window_manager openbox "$work" ||
  { echo "FAIL: the window manager did not start" >&2; cat "$work/wm.log" >&2; exit 1; }

# A project to run, given on QUV's command line.
mkdir -p "$work/demo/demo"
printf '%s\r\n' "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>" '<Project>' '<ProjInfo>' '<EnterFile>demo.t</EnterFile>' \
  '<Language>1</Language>' '<Platform>android</Platform>' '<PackageName>com.quv.demo</PackageName>' '</ProjInfo>' '</Project>' \
  >"$work/demo/demo.quvproj"
printf '%s\r\n' 'while true do' '  sleep(20)' 'end' >"$work/demo/demo/demo.t"
printf '%s\r\n' "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>" >"$work/demo/demo/main.twin"

export TMPDIR="$tmp" QUV_RUN_BIN="$bin" QT_QPA_PLATFORM=xcb
env -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR="$runtime" QUV_TRIAL_TEST_MARK="$mark" \
  bash "$src/tests/app/own-network.sh" bash "$src/scripts/run.sh" --simulated "$work/demo/demo.quvproj" >"$work/trial.log" 2>&1 &
trial=$!

fail() {
  echo "FAIL: $*" >&2
  sed -n '1,40p' "$work/trial.log" >&2
  exit 1
}

await_window "$trial" '^QUV提示$' || fail "no welcome note"
xdotool windowactivate --sync "$win" key Return
await_window "$trial" 'QUV\( .*已连接设备' || fail "no main window with the phone connected in its title"
main="$win"

# The phone goes: once the title says so, F5 finds none.
for p in $(trial_processes "$mark"); do
  if tr '\0' ' ' <"/proc/$p/cmdline" 2>/dev/null | grep -q quv_sim_phone; then kill -TERM "$p"; fi
done
untitled() { xdotool getwindowname "$main" 2>/dev/null | grep -q '未连接设备'; }
wait_for 60 untitled || fail "the title still shows the phone"
xdotool windowactivate --sync "$main" key F5
await_window "$trial" '^QUV$' || fail "no box after F5 without a phone"

# The X server ends while the box is up.
kill -TERM "$xpid"
wait "$xpid" 2>/dev/null || true
xpid=""
ended() { ! kill -0 "$trial" 2>/dev/null; }
if ! wait_for 60 ended; then
  fail "QUV kept running once its X server had ended"
fi
wait "$trial" || true # QUV's status after a lost display is the toolkit's
trial=""
grep -q "The X11 connection broke" "$work/trial.log" || fail "QUV did not see its display go"

fail_if_left_behind "$mark"
echo "PASS"
