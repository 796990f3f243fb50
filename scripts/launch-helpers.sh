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
