# shellcheck shell=bash
# Sourced by the tests of the local trial (scripts/run.sh --simulated). Everything a trial starts
# carries QUV_TRIAL_TEST_MARK=MARK in its environment, however it detaches.

# trial_processes MARK: the ids of the processes that carry the mark.
trial_processes() {
  grep -l -a -F "QUV_TRIAL_TEST_MARK=$1" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

# fail_if_left_behind MARK: ends the test as failed, naming them, while such processes still run.
fail_if_left_behind() {
  local left p
  left="$(trial_processes "$1")"
  [ -n "$left" ] || return 0
  echo "FAIL: processes left behind:" >&2
  for p in $left; do
    tr '\0' ' ' <"/proc/$p/cmdline" >&2 || true
    echo >&2
  done
  exit 1
}
