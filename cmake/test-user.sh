#!/bin/bash
# Runs test programs as an ordinary user, as people run the program: the
# user `shotname-test`, made here when missing (root only). Its runs cannot
# reach the build tree (it may lie in a folder only root can enter), so they
# start copies of the programs in a folder of their own:
#   DIR/bin       the copies and these scripts (root's, readable by all)
#   DIR/home      the user's home, its TMPDIR and, for Windows programs, its
#                 own Wine prefix (Wine runs only in a prefix of its user)
#   DIR/foreign   empty files of the user nobody that anyone may write, which
#                 tests take as another user's photos (SHOTNAME_FOREIGN_FILES)
#
#   test-user.sh setup DIR [--windows] FILE...   copies FILE... to DIR/bin
#   test-user.sh run DIR [--windows RUNNER] PROGRAM [ARGUMENT...]
#   test-user.sh cleanup DIR
# `run` is what cmake/run-test-program.sh does when SHOTNAME_TEST_USER_DIR
# names DIR: it runs DIR/bin's copy of PROGRAM (under the copy of RUNNER) as
# the user. Not root: `setup` ends with 77 and ctest skips the runs.
set -eu
user=shotname-test
action=${1:?usage: test-user.sh setup|run|cleanup DIR ...}
dir=${2:?usage: test-user.sh setup|run|cleanup DIR ...}
shift 2
here=$(cd "$(dirname "$0")" && pwd)

as_user() {
  setpriv --reuid="$user" --regid="$user" --init-groups \
    env -u SHOTNAME_TEST_USER_DIR HOME="$dir/home" TMPDIR="$dir/home/tmp" USER="$user" LOGNAME="$user" \
    WINEPREFIX="$dir/home/wine" "$@"
}

case $action in
setup)
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-user.sh: runs as another user need root; skipped" >&2
    exit 77
  fi
  windows=false
  if [ "${1-}" = --windows ]; then
    windows=true
    shift
  fi
  # Two builds' runs may start at once: the one that loses the race for the
  # user database finds the user made by the other.
  tries=0
  until id "$user" >/dev/null 2>&1 ||
    useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"; do
    tries=$((tries + 1))
    [ "$tries" -lt 20 ] || exit 1
    sleep 0.5
  done
  "$0" cleanup "$dir"
  mkdir -m 0755 "$dir" "$dir/bin"
  cp "$here/run-test-program.sh" "$here/wine-run.sh" "$here/wine-in-terminal.sh" "$here/wine-server.sh" "$@" \
    "$dir/bin/"
  chmod -R a+rX "$dir/bin"
  mkdir -m 0700 "$dir/home" "$dir/home/tmp" "$dir/foreign"
  for n in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16; do
    install -o nobody -g nogroup -m 0666 /dev/null "$dir/foreign/$n"
  done
  chown "$user:" "$dir/home" "$dir/home/tmp" "$dir/foreign"
  if $windows; then
    # The prefix is made once, not by the first of many runs at once.
    as_user sh -c 'WINEDEBUG=-all wineboot --init </dev/null >/dev/null 2>&1; WINEDEBUG=-all wineserver -w'
  fi
  ;;
run)
  drive=
  if [ "$1" = --windows ]; then drive=Z:; fi
  # The build tree's programs and scripts are run from their copies.
  arguments=()
  for argument in "$@"; do
    copy=$dir/bin/$(basename -- "$argument")
    if [ -f "$argument" ] && [ -f "$copy" ]; then arguments+=("$copy"); else arguments+=("$argument"); fi
  done
  cd "$dir/home"
  as_user env SHOTNAME_TEST_PROGRAMS="$drive$dir/bin" SHOTNAME_FOREIGN_FILES="$drive$dir/foreign" \
    "$dir/bin/run-test-program.sh" "${arguments[@]}"
  ;;
cleanup)
  if [ -d "$dir/home/wine" ]; then
    as_user sh -c 'WINEDEBUG=-all wineserver -k' >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "test-user.sh: unknown action $action" >&2
  exit 2
  ;;
esac
