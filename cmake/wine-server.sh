#!/bin/sh
# Makes sure a Wine server is running before a Windows program starts.
# Debian's wineserver stops with the last program it serves, and each fresh
# start costs Wine's services a good half second: a test run of many short
# programs would pay that for each. When no server is running, this starts one
# that waits 30 s for the next program, and its services, with none of the
# caller's files open: a test runner waits for every process that holds its
# output, and the services would hold it until the server ends.
if WINEDEBUG=-all wineserver -p30 </dev/null >/dev/null 2>&1; then
  WINEDEBUG=-all wineboot </dev/null >/dev/null 2>&1
fi
exit 0
