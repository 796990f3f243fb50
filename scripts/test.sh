#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" test
# intercept_tls_get_addr=0: the sanitizer runtime's record of the thread-local blocks of libraries
# loaded at run time guesses the C library's block layout from the block's address, and with this
# C library the guess sometimes takes a wrong range; the leak check's scan of it then crashes at the
# program's end ("Tracer caught signal 11", seen after a test that saved a JPEG through the image
# plugin). Those blocks are heap blocks of their own, reached from the thread's block table, so the
# leak check still sees what they hold.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$here/.ci/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$here/.ci/ubsan.supp"
export QT_QPA_PLATFORM=offscreen
# The set-up above installed every program the tests need: no entry that runs on a virtual display
# may skip here (scripts/virtual-display.sh fails it instead, saying what was missing).
export QUV_TESTS_MUST_RUN=1
cd "$here/build/test"
ctest --output-on-failure --timeout 300 -j "$(nproc)" "$@"
