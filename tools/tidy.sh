#!/bin/sh
# clang-tidy with the project's .clang-tidy over every source file of ours in
# a build's compile_commands.json (GoogleTest's own are left out); fails on
# the first finding.
# Usage: tools/tidy.sh BUILD_DIR [EXTRA CLANG-TIDY ARGUMENT...]
set -eu
build=${1:?usage: tools/tidy.sh BUILD_DIR}
shift
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/compile_commands.json" ] || { echo "tidy.sh: no $build/compile_commands.json; configure first" >&2; exit 1; }
extra=
for argument in "$@"; do extra="$extra -extra-arg=$argument"; done
# shellcheck disable=SC2086 # one word per extra argument
exec run-clang-tidy-14 -quiet -p "$build" $extra "^$root/(src|tests|fuzz)/"
