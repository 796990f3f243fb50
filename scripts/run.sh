#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts QUV.
# Usage: scripts/run.sh [--simulated] [QUV's arguments]
#   --simulated  a local trial without a phone or the online services: QUV runs against the
#                simulated phone and web services of sim/, the phone reached through adb on a
#                private server port, with a private program folder and home (login: demo / demo).
#                When QUV ends, everything the trial started ends and its folders are removed.
# QUV_RUN_BIN names a built program folder to start instead of building (the trial's own test).
# QUV_TRIAL_PHONE_JOURNAL names a file outside the trial's folders where the simulated phone writes
# one line per event it receives (the trial's own test reads what the phone was told).
# QUV_TRIAL_WEB_OPTIONS and QUV_TRIAL_PHONE_OPTIONS add options (split at blanks) to the simulated web
# services and phone, e.g. QUV_TRIAL_WEB_OPTIONS="--version 5=1.3.0,/path/dQuvApp.apk,none" offers a
# runtime without its MD5 (see sim/web/main.cpp and sim/phone/main.cpp for the options).
# QUV_TRIAL_PHONE_APP_LIST names a file whose bytes the simulated phone answers the installed-apps
# request with, in place of its packages (to try how QUV takes a list that no phone would send).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
simulated=""
if [ "${1:-}" = "--simulated" ]; then
  simulated=1
  shift
fi
bin="${QUV_RUN_BIN:-}"
if [ -z "$bin" ]; then
  bash "$here/scripts/setup.sh"
  bash "$here/scripts/build.sh" release
  bin="$here/build/release/bin"
fi
[ -n "$simulated" ] || exec "$bin/Quv" "$@"

world="$(mktemp -d "${TMPDIR:-/tmp}/quv-trial-XXXXXX")"
pids=()
adb_port=""
finish() {
  local p
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [ -n "$adb_port" ]; then adb -P "$adb_port" kill-server >/dev/null 2>&1 || true; fi
  rm -rf "$world"
}
trap finish EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "run.sh: $*" >&2
  exit 1
}
# A TCP port on 127.0.0.1 that nothing listens on, from 15000 to 19999: below the ports the kernel
# hands to outgoing connections (32768 and up here) and the ones the tests reserve (20000 to 32767),
# above the program's own device ports.
free_port() {
  local port _
  for _ in $(seq 1 100); do
    port=$((15000 + RANDOM % 5000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

command -v adb >/dev/null || fail "adb is not installed (bash scripts/setup.sh installs it)"
# shellcheck source=scripts/launch-helpers.sh
. "$here/scripts/launch-helpers.sh"
mkdir -p "$world/home" "$world/tmp"
fill_program_folder "$world/app" "$bin"
# The bridge server's log and any scratch file go with the trial too.
export HOME="$world/home" XDG_CONFIG_HOME="$world/home/.config" XDG_DATA_HOME="$world/home/.local/share"
export TMPDIR="$world/tmp"
export QUV_APPDIR="$world/app"

# The web services: login, package build, downloads, news, cloud phones.
web_options=()
read -r -a web_options <<<"${QUV_TRIAL_WEB_OPTIONS:-}"
"$bin/quv_sim_web_server" 0 "${web_options[@]}" >"$world/web.out" &
pids+=($!)
web_port() { read -r port <"$world/web.out" 2>/dev/null && [ -n "$port" ]; }
wait_for 20 web_port || fail "the simulated web services did not start"
read -r port <"$world/web.out"
write_settings "$world/app/MainSettings.ini" '[Online]' "WebService=127.0.0.1:$port" "MainWeb=127.0.0.1:$port" \
  "WebSite=127.0.0.1:$port" "FileHost=127.0.0.1:$port"

# The phone, with QUV's device runtime installed and started, so that debugging works at once.
phone_journal=()
if [ -n "${QUV_TRIAL_PHONE_JOURNAL:-}" ]; then phone_journal=(--journal "$QUV_TRIAL_PHONE_JOURNAL"); fi
phone_options=()
read -r -a phone_options <<<"${QUV_TRIAL_PHONE_OPTIONS:-}"
if [ -n "${QUV_TRIAL_PHONE_APP_LIST:-}" ]; then phone_options+=(--app-list "$QUV_TRIAL_PHONE_APP_LIST"); fi
"$bin/quv_sim_phone" --listen 127.0.0.1:0 --package com.quv.app=1.2.0 --runtime-running \
  --api "$world/app/api.xml" "${phone_journal[@]}" "${phone_options[@]}" >"$world/phone.out" &
pids+=($!)
phone_ready() { grep -q '^ready ' "$world/phone.out" 2>/dev/null; }
wait_for 20 phone_ready || fail "the simulated phone did not start"
serial="$(sed -n 's/^ready //p' "$world/phone.out" | head -n 1)"

# A bridge server of the trial's own, on a port no other bridge uses. A port that nothing listens on
# may still be held by a connection; the server then cannot take it, and another port is tried.
for attempt in 1 2 3 4 5; do
  adb_port="$(free_port)" || fail "no free port for the bridge server"
  ANDROID_ADB_SERVER_PORT="$adb_port" adb start-server >"$world/bridge-start.log" 2>&1 && break
  adb -P "$adb_port" kill-server >/dev/null 2>&1 || true
  [ "$attempt" -lt 5 ] || fail "the bridge server did not start: $(tail -n 4 "$world/bridge-start.log")"
done
export ANDROID_ADB_SERVER_PORT="$adb_port"
adb connect "$serial" | grep -q "connected to" || fail "the bridge did not connect to the simulated phone at $serial"

# Without a session bus of the user's (a container, a login over ssh), the toolkit would start one
# for QUV (dbus-launch --autolaunch) that outlives the trial; QUV then runs without one, as where
# dbus-launch is not installed: the keyring does not answer and only the account is remembered.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-}/bus" ]; then
  export DBUS_SESSION_BUS_ADDRESS="unix:path=/dev/null/no-session-bus" # a path that can never be made
fi

"$world/app/Quv" "$@" &
quv=$!
pids+=("$quv")
status=0
wait "$quv" || status=$?
exit "$status"
