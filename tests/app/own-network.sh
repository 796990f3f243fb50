#!/usr/bin/env bash
# Runs a command in a network of its own: a network namespace whose only interface is its
# loopback, brought up. The local trial forwards the device runtime's fixed PC ports (12580,
# 12581) through its bridge; a trial beside another one on the machine (another test run, another
# checkout's) would find them taken, its forward refused and a box up over its main window, and it
# would reach the other trial's phone through them. In a network of its own every port it takes
# is its own. X displays are still reached through their socket files in /tmp/.X11-unix; an X
# server must not start inside (it picks its display number by the sockets of its own network, and
# may take the socket file of a display of the machine's): start it outside, the trial inside.
# The command runs in this script's process (each step replaces the one before), so a signal sent
# to that process reaches the command.
# Usage: tests/app/own-network.sh COMMAND [ARGUMENTS...]
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then
  shift
  ip link set lo up
  exec "$@"
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 COMMAND [ARGUMENTS...]" >&2
  exit 2
fi
# Root makes the namespace itself; another user makes it inside a user namespace of its own,
# where it counts as root.
as_root=()
[ "$(id -u)" = 0 ] || as_root=(--map-root-user)
exec unshare "${as_root[@]}" --net -- bash "${BASH_SOURCE[0]}" --inside "$@"
