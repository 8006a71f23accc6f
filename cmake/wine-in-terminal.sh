#!/bin/bash
# Runs a Windows program under Wine inside a pseudo-terminal, so that it gets
# a console ("CONIN$"). Its output goes through a file, not the terminal, so
# that it arrives as written; the program's exit status is passed on.
"$(dirname "$0")/wine-server.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
printf -v command '%q ' env WINEDEBUG=-all wine "$@"
script --quiet --return --command "$command > $(printf '%q' "$log") 2>&1" /dev/null < /dev/null
status=$?
cat "$log"
exit $status
