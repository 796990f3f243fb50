#!/usr/bin/env bash
# Runs a command on a private virtual X display and returns its exit status.
# Usage: scripts/virtual-display.sh [--window-manager] WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENTS...]
# With --window-manager a window manager (openbox) frames, places and decorates the windows as on a
# desktop; the command starts once it manages the screen, and it ends with the command.
# The server picks a free display number itself and names it once it accepts connections, so no
# other display's start or end can take it over in between (guessing a free number from the lock
# files, as xvfb-run -a does, can hand two parallel runs one display). Only holders of the cookie
# may connect; the server ends with the command.
# A display that cannot be had because a program it needs is missing (scripts/setup.sh installs
# them) ends the run with status 77, which the test entries that run here take as skipped, as they
# take a command's own 77. With QUV_TESTS_MUST_RUN set (scripts/test.sh sets it once its set-up
# has installed every program the tests need) both fail the run instead: there, nothing that
# needs a display may skip, but for tests that only root may run when another user runs them: a
# command whose every skipped test is such a test notes them in the file QUV_ROOT_ONLY_SKIPS
# names (tests/support/QuvTest.h, QUV_SKIP_UNLESS_ROOT), and its run skips with their reasons.
set -euo pipefail
# shellcheck source=scripts/launch-helpers.sh
. "$(dirname "${BASH_SOURCE[0]}")/launch-helpers.sh"
skipped() {
  if [ -n "${QUV_TESTS_MUST_RUN:-}" ]; then
    echo "FAILED: $1, on a machine that scripts/setup.sh set up" >&2
    exit 1
  fi
  echo "SKIPPED: $1" >&2
  exit 77
}
manager=""
if [ "${1:-}" = "--window-manager" ]; then
  manager=openbox
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [--window-manager] WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
screen="$1"
shift
for program in Xvfb xauth mcookie ${manager:+"$manager" xprop}; do
  command -v "$program" >/dev/null || skipped "$program is not installed (scripts/setup.sh installs it)"
done
# The folder is named and marked as each test process's own (tests/support/TestWorld.h): when this
# script is killed before its end, the next test process ends the server and removes the folder.
dir="$(mktemp -d "${TMPDIR:-/tmp}/quvtest-XXXXXX")"
xpid=""
wmpid=""
start_time() {
  local stat=""
  read -r stat 2>/dev/null <"/proc/$1/stat" || true
  [ -n "$stat" ] || return 0
  # shellcheck disable=SC2086 # the fields after the name, split on purpose
  set -- ${stat##*) }
  echo "${20:-}"
}
# Writes the owner file whole, then renames it into place; a line without its start time is left out.
mark_owner() {
  local line
  for line in "pid $$ $(start_time $$)" "$@"; do
    [ "$(echo "$line" | wc -w)" -eq 3 ] && echo "$line"
  done >"$dir/owner.new" || true
  mv "$dir/owner.new" "$dir/owner"
}
mark_owner
finish() {
  if [ -n "$wmpid" ]; then
    kill -TERM "$wmpid" 2>/dev/null || true
    wait "$wmpid" 2>/dev/null || true
  fi
  if [ -n "$xpid" ]; then
    kill -TERM "$xpid" 2>/dev/null || true
    wait "$xpid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap finish EXIT
export XAUTHORITY="$dir/Xauthority"
export QUV_ROOT_ONLY_SKIPS="$dir/root-only-skips"
touch "$XAUTHORITY"
cookie="$(mcookie)"
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" # the server takes every cookie of its file
mkfifo "$dir/display"
# -noreset: the server never starts over when its last client leaves. A start-over closes the
# connections that arrive meanwhile, so a client that connects as a short one ends (a command's
# first window after a query of the script's or of its own) would be turned away.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$XAUTHORITY" 3>"$dir/display" 2>"$dir/Xvfb.log" &
xpid=$!
mark_owner "process $xpid $(start_time "$xpid")"
# The number is the server's whole line, written once it listens; a server that ends first closes
# the pipe, and only part of the line (or none) names no display of it. No time limit: the entry's
# own bounds a server that hangs.
number=""
read -r number <"$dir/display" || number=""
if [ -z "$number" ]; then
  echo "the virtual display did not start:" >&2
  cat "$dir/Xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
if [ -n "$manager" ]; then
  export QUV_WINDOW_MANAGER="$manager"
  mark_manager() { mark_owner "process $xpid $(start_time "$xpid")" "process $wmpid $(start_time "$wmpid")"; }
  if ! start_window_manager "$manager" "$dir" mark_manager; then
    echo "the window manager did not start:" >&2
    cat "$dir/wm.log" >&2
    exit 1
  fi
fi
# Everything the command starts carries a mark of this run in its environment, however it
# detaches. What still runs once the command has ended (a session bus the toolkit started for it, a
# server) was left behind: it fails the run, whether the command passed, failed or skipped, and is ended.
mark="QUV_VIRTUAL_DISPLAY_RUN=$$-$(start_time $$)-$RANDOM"
marked() {
  grep -l -a -z -x -F "$mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
status=0
env "$mark" "$@" || status=$?
# What is ending still gets its time: up to 30 s (QUV_LEFT_BEHIND_GRACE_S), looking twice a second
# (a look reads every process).
left="$(marked)"
for _ in $(seq 1 $((2 * ${QUV_LEFT_BEHIND_GRACE_S:-30}))); do
  [ -n "$left" ] || break
  sleep 0.5
  left="$(marked)"
done
if [ -n "$left" ]; then
  echo "processes left behind:" >&2
  for p in $left; do
    { tr '\0' ' ' <"/proc/$p/cmdline"; echo; } >&2 2>/dev/null || true
    kill -KILL "$p" 2>/dev/null || true
  done
  # Whatever the command's own result: a run that skipped left them behind too.
  [ "$status" != 0 ] && [ "$status" != 77 ] || status=1
fi
if [ "$status" = 77 ] && [ -s "$QUV_ROOT_ONLY_SKIPS" ]; then
  echo "SKIPPED: the command skipped only tests that root alone may run:" >&2
  cat "$QUV_ROOT_ONLY_SKIPS" >&2
  exit 77
fi
[ "$status" != 77 ] || skipped "the command skipped (its output says what it needs)"
exit "$status"
