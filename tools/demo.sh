#!/bin/bash
# Writes a scratch folder of sample photos and runs shotname in batch mode
# there, as a user would: start it in the photo folder and press Enter.
# Without a terminal the Enter key is typed through a pseudo-terminal.
set -eu
build=$(cd "${1:-build/linux}" && pwd)
folder=$(mktemp -d /tmp/shotname-demo.XXXXXX)
export TZ=${TZ:-CST-8}  # the photos were taken in China's standard time

show_photos() {
  (cd "$folder" && find . -type f | sort | while read -r photo; do
     printf '  %-24s accessed %s  modified %s\n' "${photo#./}" \
       "$(date -d "@$(stat -c %X "$photo")" '+%F %T %Z')" "$(date -d "@$(stat -c %Y "$photo")" '+%F %T %Z')"
   done)
}

echo "== Sample photos in $folder (TZ=$TZ)"
"$build/tests/make_sample_photos" "$folder" | sed "s|$folder/|  |"
echo
echo "== Before"
show_photos
echo
echo "== shotname in $folder"
cd "$folder"
if [ -t 0 ] && [ -t 1 ]; then
  echo "(press Enter to rename, any other key to leave everything as it is)"
  "$build/shotname"
else
  (sleep 1; printf '\r') | script --quiet --return --command "$build/shotname" /dev/null
fi
echo
echo "== After"
show_photos
echo
echo "Each photo with a capture time now carries it as its access and modification"
echo "time and an eight-letter name that sorts by it; no_exif.jpg and tiny.jpg are"
echo "left as they were. The folder stays for a look: $folder"
