#!/bin/sh
# clang-tidy with the project's .clang-tidy over every source file of ours in
# a build's compile_commands.json (GoogleTest's own are left out); fails on
# any finding. A Windows build (mingw-w64) is checked as Windows code: clang
# is told the target and given the cross compiler's C++ and system headers,
# but not its own intrinsics, which are GCC's.
#
# --platform-only: only the files whose code is another build's on another
# platform: the platform files (name_win32.cpp, name_posix.cpp), the
# Windows-only tests (tests/packaging) and every file with a platform
# condition (_WIN32). The rest is the same code in every build, and none of
# the checks depends on the target (the narrowing check, which would, is off;
# the compilers' -Wconversion holds that rule in each build): `make lint`
# checks it once, in the Linux build, and the Windows build's own files.
# Usage: tools/tidy.sh [--platform-only] BUILD_DIR
set -eu
platform_only=false
if [ "${1-}" = --platform-only ]; then
  platform_only=true
  shift
fi
build=${1:?usage: tools/tidy.sh [--platform-only] BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
commands=$build/compile_commands.json
[ -f "$commands" ] || { echo "tidy.sh: no $commands; configure first" >&2; exit 1; }
files="^$root/(src|tests|fuzz)/"
if $platform_only; then
  files=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$commands" | grep -E "$files" | sort -u |
    while read -r file; do
      case $file in
        *_win32.cpp | *_posix.cpp | "$root"/tests/packaging/*) echo "$file" ;;
        *) if grep -qE '^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif).*\b_?WIN32\b' "$file"; then echo "$file"; fi ;;
      esac
    done | sed 's/[].[^$*+?(){}|\\]/\\&/g' | paste -sd '|')
  files="^($files)\$"
fi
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
exec run-clang-tidy-14 -quiet -p "$build" "$@" "$files"
