#!/bin/sh
# Runs a Windows program under Wine, quietly.
WINEDEBUG=-all exec wine "$@"
