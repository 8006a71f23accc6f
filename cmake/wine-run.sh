#!/bin/sh
# Runs a Windows program under Wine, quietly.
"$(dirname "$0")/wine-server.sh"
WINEDEBUG=-all exec wine "$@"
