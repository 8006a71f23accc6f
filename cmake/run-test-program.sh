#!/bin/sh
# Runs a GoogleTest program, after the command that starts it if any (Wine),
# and fails when the program ended before GoogleTest finished, whatever its
# exit status: GoogleTest makes the file named by TEST_PREMATURE_EXIT_FILE
# when it starts and removes it when it is done, so a test that ends the
# process midway leaves the file behind.
# Usage: run-test-program.sh [--windows] COMMAND [ARGUMENT...]
# --windows: the program sees the file system through Wine's drive Z:.
# With SHOTNAME_TEST_USER_DIR set, root runs it as an ordinary user instead
# (cmake/test-user.sh); anyone else already is one, and the run is skipped
# with status 77.
if [ -n "${SHOTNAME_TEST_USER_DIR-}" ]; then
  [ "$(id -u)" -eq 0 ] || exit 77
  exec "$(dirname "$0")/test-user.sh" run "$SHOTNAME_TEST_USER_DIR" "$@"
fi
drive=
if [ "${1-}" = --windows ]; then
  drive=Z:
  shift
fi
marker=$(mktemp "${TMPDIR:-/tmp}/premature-exit.XXXXXX") || exit 1
TEST_PREMATURE_EXIT_FILE=$drive$marker "$@"
status=$?
if [ -e "$marker" ]; then
  rm -f "$marker"
  echo "run-test-program.sh: the test program ended before its tests were done (exit status $status)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
