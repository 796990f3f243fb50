#!/usr/bin/env bash
# Starts Quv under a virtual X display and saves a picture of its main window.
# Usage: scripts/screenshot.sh [OUT.png] [build kind: test|release]   (default: quv-main.png, test)
# Quv runs with a private program folder and home, so the real settings are not touched.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-quv-main.png}")"
kind="${2:-test}"
bin="$here/build/$kind/bin"
grab="$here/build/test/tests/quv_grabwindow"

if [ -z "${QUV_SCREENSHOT_INNER:-}" ]; then
  export QUV_SCREENSHOT_INNER=1
  exec bash "$here/scripts/virtual-display.sh" 1440x900x24 bash "$0" "$out" "$kind"
fi

world="$(mktemp -d)"
pid=""
# Whatever step fails, Quv never outlives the script, which its display does not outlive.
finish() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ -n "${ANDROID_ADB_SERVER_PORT:-}" ]; then adb -P "$ANDROID_ADB_SERVER_PORT" kill-server >/dev/null 2>&1 || true; fi
  rm -rf "$world"
}
trap finish EXIT

mkdir -p "$world/home"
# shellcheck source=scripts/launch-helpers.sh
. "$here/scripts/launch-helpers.sh"
fill_program_folder "$world/app" "$bin"
# Not the first start: the welcome dialog would cover the frame.
write_settings "$world/app/MainSettings.ini" '[OPEN]' 'FRIST=FALSE'
export HOME="$world/home" XDG_CONFIG_HOME="$world/home/.config" XDG_DATA_HOME="$world/home/.local/share"
export QUV_APPDIR="$world/app" QT_QPA_PLATFORM=xcb
# No session bus of its own (dbus-launch --autolaunch would outlive the picture) and a private adb
# server port, ended with the script: nothing QUV starts here outlives it or touches the user's server.
export DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null/no-session-bus" # a path that can never be made
ANDROID_ADB_SERVER_PORT="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export ANDROID_ADB_SERVER_PORT
# A sanitizer build reports leaks of the desktop libraries at exit; they do not matter here.
export ASAN_OPTIONS="detect_leaks=0"

quv_alive() { kill -0 "$pid" 2>/dev/null; }

"$world/app/Quv" &
pid=$!
# The main frame: a window of this process, shown, titled "QUV <version> " at first and
# "[project-]QUV( <version> ) - <device state>" once the device poll has run.
win=""
find_frame() {
  quv_alive || return 0
  win="$(xdotool search --onlyvisible --pid "$pid" --name '^(.*-)?QUV(\( | )[0-9.]+ ' 2>/dev/null | head -n 1)"
  [ -n "$win" ]
}
wait_for 20 find_frame
if ! quv_alive; then
  status=0
  wait "$pid" || status=$?
  pid=""
  echo "Quv ended at start-up (status $status)" >&2
  exit 1
fi
if [ -z "$win" ]; then
  echo "the main window did not appear" >&2
  exit 1
fi
# Shown is not yet painted: the picture is taken once two grabs in a row are the same.
shot="$world/shot.png"
last="$world/last.png"
settled() {
  "$grab" "$win" "$shot" 2>/dev/null || return 1
  if [ -f "$last" ] && cmp -s "$shot" "$last"; then return 0; fi
  mv "$shot" "$last"
  return 1
}
if ! wait_for 20 settled; then
  echo "the main window did not settle" >&2
  exit 1
fi
mv "$shot" "$out"
echo "saved $out"
