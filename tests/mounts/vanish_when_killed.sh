#!/bin/sh
# The mount tests killed with SIGKILL in the middle of their work leave
# nothing behind: no process of their name spaces (servers, mount helpers,
# runs of the program), no loop device, and no mount that the rest of the
# machine sees, at any time.
# Usage: vanish_when_killed.sh MOUNT_TESTS_PROGRAM (as root; otherwise it ends
# with 77, skipped)
set -u
program=$1
fail() {
  echo "vanish_when_killed.sh: $*" >&2
  exit 1
}
[ "$(id -u)" -eq 0 ] || { echo "not root: the mount tests mount nothing"; exit 77; }

# The processes of a mount name space, by the name space's link, and their
# command lines, one a line.
in_namespace() {
  for link in /proc/[0-9]*/ns/mnt; do
    [ "$(readlink "$link" 2>/dev/null)" = "$1" ] && echo "${link%/ns/mnt}"
  done
}
commands_in() {
  for process in $(in_namespace "$1"); do
    tr '\0' ' ' 2>/dev/null <"$process/cmdline"
    echo
  done
}
scratch_loops() { losetup --list --noheadings --output NAME,BACK-FILE | grep -c "exfat_fuse/disk.img"; }
loops_before=$(scratch_loops)

# exfat-fuse on a loop device, then an sshd and sshfs, then the runs.
"$program" --gtest_filter='*/exfat_fuse:*/sshfs' >/dev/null 2>&1 &
top=$!
own=$(readlink /proc/self/ns/mnt)
namespace=
for _ in $(seq 300); do
  namespace=$(readlink "/proc/$top/ns/mnt")
  [ "$namespace" != "$own" ] && commands_in "$namespace" | grep -q '^sshfs ' && break
  sleep 0.1
done
[ -n "$namespace" ] && [ "$namespace" != "$own" ] || fail "the test program did not start in a name space of its own"
commands_in "$namespace" | grep -q '^sshfs ' || fail "no sshfs in the test program's name spaces after 30 seconds"
sleep 3 # the runs at work
grep -q mount-scratch /proc/self/mountinfo && fail "the machine sees the test program's mounts"
[ "$(scratch_loops)" -gt "$loops_before" ] || fail "no loop device while exfat-fuse is mounted"
echo "at work: $(in_namespace "$namespace" | wc -l) processes in the test program's name spaces, none of its mounts seen here"

kill -KILL "$top"
wait "$top" 2>/dev/null
for _ in $(seq 100); do
  [ -z "$(in_namespace "$namespace")" ] && break
  sleep 0.1
done
left=$(commands_in "$namespace")
[ -z "$left" ] || fail "processes left: $left"
for _ in $(seq 50); do
  [ "$(scratch_loops)" -le "$loops_before" ] && break
  sleep 0.1
done
[ "$(scratch_loops)" -le "$loops_before" ] ||
  fail "loop devices left: $(losetup --list --noheadings --output NAME,BACK-FILE | grep "exfat_fuse/disk.img")"
grep -q mount-scratch /proc/self/mountinfo && fail "mounts left"
echo "killed with SIGKILL: no process, loop device or mount left"
