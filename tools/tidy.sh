#!/bin/sh
# clang-tidy with the project's .clang-tidy over every source file of ours in
# a build's compile_commands.json (GoogleTest's own are left out); fails on
# any finding. A Windows build (mingw-w64) is checked as Windows code: clang
# is told the target and given the cross compiler's C++ and system headers,
# but not its own intrinsics, which are GCC's.
# Usage: tools/tidy.sh BUILD_DIR
set -eu
build=${1:?usage: tools/tidy.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
commands=$build/compile_commands.json
[ -f "$commands" ] || { echo "tidy.sh: no $commands; configure first" >&2; exit 1; }
set --
compiler=$(sed -n 's/.*"command": "\([^ ]*mingw32[^ ]*\) .*/\1/p' "$commands" | head -n 1)
if [ -n "$compiler" ]; then
  set -- -extra-arg=--target=x86_64-w64-mingw32
  for dir in $(echo | "$compiler" -E -x c++ - -v 2>&1 | sed -n '/^#include <...>/,/^End of search/s/^ //p'); do
    dir=$(realpath "$dir")
    case $dir in
      /usr/lib/gcc/*/include | */include-fixed) ;;  # GCC's intrinsics and fixed headers: clang has its own
      *) set -- "$@" "-extra-arg=-isystem$dir" ;;
    esac
  done
fi
exec run-clang-tidy-14 -quiet -p "$build" "$@" "^$root/(src|tests|fuzz)/"
