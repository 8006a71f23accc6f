#!/bin/bash
# Runs a Windows program under Wine inside a pseudo-terminal, so that it gets
# a console ("CONIN$"). Its output goes through a file, not the terminal, so
# that it arrives as written; the program's exit status is passed on.
#
# --typing: the program's output goes to the terminal instead, so that Wine's
# console reads the terminal and makes key events of what is typed on it, as
# a console does for a user at the keyboard. The terminal is raw, so that
# Enter arrives as the CR that a console's Enter key gives. What is written to
# the file named by SHOTNAME_TERMINAL_INPUT (in the program's environment) is
# typed on the terminal. The output is shown afterwards without the
# terminal's control sequences.
"$(dirname "$0")/wine-server.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if [ "${1-}" = --typing ]; then
  shift
  input=$(mktemp -u)
  mkfifo "$input" || exit 1
  trap 'rm -f "$log" "$input"' EXIT
  exec 3<>"$input"
  printf -v command '%q ' env WINEDEBUG=-all GTEST_COLOR=no SHOTNAME_TERMINAL_INPUT="$input" wine "$@"
  script --quiet --return --command "stty raw -echo; $command" "$log" <&3 >/dev/null
  status=$?
  exec 3<&-
  sed -e 's/\x1b\[[0-9]*C/ /g' -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[()][0-9A-Za-z]//g' -e 's/\r//g' \
    -e '/^Script \(started\|done\) on /d' "$log"
  exit $status
fi
# The terminal's input never ends: an end of input would reach the console
# as a key press of its own, at a moment no test chooses.
input=$(mktemp -u)
mkfifo "$input" || exit 1
trap 'rm -f "$log" "$input"' EXIT
exec 3<>"$input"
printf -v command '%q ' env WINEDEBUG=-all wine "$@"
script --quiet --return --command "$command > $(printf '%q' "$log") 2>&1" /dev/null <&3
status=$?
exec 3<&-
cat "$log"
exit $status
