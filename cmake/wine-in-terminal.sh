#!/bin/bash
# Runs a Windows program under Wine inside a pseudo-terminal, so that it gets
# a console ("CONIN$"). The program's exit status is passed on.
printf -v command '%q ' env WINEDEBUG=-all wine "$@"
exec script --quiet --return --command "$command" /dev/null < /dev/null
