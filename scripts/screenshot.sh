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
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$0" "$out" "$kind"
fi

world="$(mktemp -d)"
trap 'rm -rf "$world"' EXIT
mkdir -p "$world/app" "$world/home"
# A fresh install: the data files from the sources (running the build's own copy by hand leaves settings
# and backups there), the built programs beside them.
cp -r "$here/resources/appdir/." "$world/app/"
for f in "$bin"/*; do
  if [ -f "$f" ] && [ -x "$f" ]; then ln -s "$f" "$world/app/"; fi
done
# Not the first start: the welcome dialog would cover the frame.
# (MainSettings.ini is UTF-16LE with a byte-order mark.)
{ printf '\xff\xfe'; printf '[OPEN]\r\nFRIST=FALSE\r\n' | iconv -f UTF-8 -t UTF-16LE; } > "$world/app/MainSettings.ini"
export HOME="$world/home" XDG_CONFIG_HOME="$world/home/.config" XDG_DATA_HOME="$world/home/.local/share"
export QUV_APPDIR="$world/app" QT_QPA_PLATFORM=xcb
# A sanitizer build reports leaks of the desktop libraries at exit; they do not matter here.
export ASAN_OPTIONS="detect_leaks=0"

"$world/app/Quv" &
pid=$!
win=""
for _ in $(seq 1 200); do
  win="$(xwininfo -root -tree 2>/dev/null | awk '/"QUV [0-9.]+ "/ {print $1; exit}')"
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "the main window did not appear" >&2
  kill "$pid" 2>/dev/null || true
  exit 1
fi
sleep 1.5
"$grab" "$win" "$out"
kill -TERM "$pid"
wait "$pid" || true
echo "saved $out"
