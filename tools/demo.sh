#!/bin/sh
# Writes a scratch folder of sample photos and runs shotname on each of them.
set -eu
build=${1:-build/linux}
folder=$(mktemp -d /tmp/shotname-demo.XXXXXX)
"$build/tests/make_sample_photos" "$folder"
echo "Sample photos in $folder:"
ls -l --time-style=+%Y-%m-%d_%H:%M:%S "$folder"
for photo in "$folder"/*; do
  printf '\n$ shotname %s\n' "$(basename "$photo")"
  "$build/shotname" "$photo" || echo "(exit status $?)"
done
echo
echo "Afterwards:"
ls -l --time-style=+%Y-%m-%d_%H:%M:%S "$folder"
