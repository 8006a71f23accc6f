#!/bin/bash
# Runs the fuzz targets of a fuzz build: each replays its seed corpus
# (fuzz/corpus/<name>), then fuzzes for the seconds given. Inputs it finds
# go to <build>/corpus/<name>, crash artefacts to <build>/findings/<name>/;
# nothing is written into the source tree. Ends with status 1 when a target
# crashes or fails a check. With -j N, N targets run at once (each fuzzer is
# one process on one core), each for the seconds given.
#   fuzz/run.sh [-j N] BUILD_DIR SECONDS [TARGET...]
set -eu
jobs=1
if [ "${1-}" = -j ]; then
  jobs=$2
  shift 2
elif [ -n "${1-}" ] && [ "${1#-j}" != "$1" ]; then
  jobs=${1#-j}
  shift
fi
if [ $# -lt 2 ]; then
  echo "usage: $0 [-j N] BUILD_DIR SECONDS [TARGET...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=$2
shift 2
seeds=$(cd "$(dirname "$0")/corpus" && pwd)
targets=${*:-$(ls "$seeds")}

# Findings abort at once with a stack; leaks count as findings too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# One target, its report on standard output.
fuzz_one() {
  local name=$1 program found findings log max_len
  program="$build/fuzz/fuzz_$name"
  [ -x "$program" ] || { echo "fuzz: no target $program (build the fuzz preset)" >&2; return 2; }
  found="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$found" "$findings"
  log="$findings/last-run.log"

  # The seed header of capture_time is up to 3 + 10000 bytes.
  case $name in
    capture_time) max_len=10003 ;;
    *) max_len=512 ;;
  esac

  echo "fuzz: $name: replaying $(ls "$seeds/$name" | wc -l) seeds"
  "$program" -artifact_prefix="$findings/" "$seeds/$name"/* >"$log" 2>&1 || {
    cat "$log" >&2
    echo "fuzz: $name: a seed input fails" >&2
    return 1
  }

  echo "fuzz: $name: fuzzing for ${seconds}s"
  "$program" -artifact_prefix="$findings/" -max_len=$max_len -timeout=10 -max_total_time="$seconds" \
    -print_final_stats=1 "$found" "$seeds/$name" >"$log" 2>&1 || {
    echo >&2
    tail -n 60 "$log" >&2
    echo "fuzz: $name: FINDING, input kept in $findings/" >&2
    return 1
  }
  grep -E '^#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec' "$log" | sed "s/^/fuzz: $name: /"
}

# The targets, `jobs` at a time; each one's report shows when it ends.
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
failed=0
running=0
for name in $targets; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  {
    if fuzz_one "$name" >"$reports/$name" 2>&1; then status=0; else status=$?; fi
    cat "$reports/$name"
    exit $status
  } &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
