# shellcheck shell=bash
# Sourced by the scripts that start QUV with a program folder of its own.
# fill_program_folder DEST BIN: a fresh install in DEST, the data files from the sources (running a
# build's own copy by hand leaves settings and backups there) and the programs and the template
# application built in BIN beside them.
fill_program_folder() {
  local dest="$1" bin="$2" here f
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  mkdir -p "$dest"
  cp -r "$here/resources/appdir/." "$dest/"
  for f in "$bin"/*; do
    if [ -f "$f" ] && [ -x "$f" ]; then ln -s "$f" "$dest/"; fi
  done
  if [ -d "$bin/apk" ]; then cp -r "$bin/apk" "$dest/"; fi
}

# write_settings FILE LINES...: MainSettings.ini as QUV keeps it (UTF-16LE with a byte-order mark,
# CRLF line ends), one line per argument.
write_settings() {
  local file="$1"
  shift
  { printf '\xff\xfe'; printf '%s\r\n' "$@" | iconv -f UTF-8 -t UTF-16LE; } > "$file"
}

# wait_for SECONDS COMMAND...: waits until the command succeeds, trying it every tenth of a second.
wait_for() {
  local tenths=$(($1 * 10)) _
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# await_window PID PATTERN: waits up to a minute for a shown window whose name matches the pattern
# (found with xdotool), its id then in $win; false when the process PID ended first.
await_window() {
  win=""
  wait_for 60 window_shown "$1" "$2"
}
window_shown() {
  kill -0 "$1" 2>/dev/null || return 1
  win="$(xdotool search --onlyvisible --name "$2" 2>/dev/null | head -n 1)"
  [ -n "$win" ]
}

# start_window_manager MANAGER DIR [COMMAND...]: starts the window manager on $DISPLAY, with its
# settings in DIR/config (the user's own play no part) and its output in DIR/wm.log, and waits up to
# 20 s until it manages the screen; its process id is in $wmpid, and COMMAND runs as soon as it has
# one. A manager that ends before it manages is started again, up to three times: where many
# virtual displays start and end at once, a display that has just started has refused a manager's
# first connection. False when it never manages (DIR/wm.log then says why).
start_window_manager() {
  local manager="$1" dir="$2" _
  shift 2
  mkdir -p "$dir/config"
  for _ in 1 2 3; do
    XDG_CONFIG_HOME="$dir/config" "$manager" --sm-disable >"$dir/wm.log" 2>&1 &
    wmpid=$!
    "$@"
    wait_for 20 managing_or_ended "$wmpid" || true
    if managing; then return 0; fi
    if kill -0 "$wmpid" 2>/dev/null; then return 1; fi
  done
  return 1
}
# managing: whether a window manager manages the screen of $DISPLAY (it names itself on the root
# window once it does).
managing() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
managing_or_ended() {
  managing || ! kill -0 "$1" 2>/dev/null
}
