#!/bin/bash
# Runs one stage of `make test` and prints its time when it ends: wall, and
# the CPU time (user + system) of the stage and all it waited for, which a
# busy machine inflates far less than the wall time. Stages other than the
# Linux build and the test runs yield the processor to those (nice), so that
# the tests, which mostly wait, start early and are never starved of a
# moment they wait for.
#   tools/stage.sh NAME COMMAND [ARGUMENT...]
set -u
name=$1
shift
case $name in
  build-linux | test-*) ;;
  build-windows) renice -n 5 $$ >/dev/null ;;
  *) renice -n 10 $$ >/dev/null ;;
esac
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
TIMEFORMAT='%R %U %S'
exec 3>&2
{ time "$@" 2>&3 3>&-; } 2>"$timing"
status=$?
read -r wall user system <"$timing"
echo "stage $name: $(awk -v w="$wall" -v u="$user" -v s="$system" \
  'BEGIN { printf "%.1f s wall, %.1f s CPU (%.1f user + %.1f system)", w, u + s, u, s }')$(
  [ "$status" -eq 0 ] || echo ", FAILED with status $status")"
exit "$status"
