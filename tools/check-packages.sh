#!/bin/bash
# Checks what `make package` wrote: the Windows zip and the Debian package of
# the project's version, their contents, the text files' form, the package
# metadata, the man page, and that the packaged Linux program runs.
#   tools/check-packages.sh [packages folder]
set -eu
packages=$(realpath "${1:-build/packages}")
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(shotname VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$packages/shotname-$version-windows-x64.zip
deb=$packages/shotname_${version}_amd64.deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
faults=0
fault() { echo "check-packages: $*" >&2; faults=$((faults + 1)); }

for package in "$zip" "$deb"; do
  [ -f "$package" ] || { echo "check-packages: $package is missing" >&2; exit 1; }
done

# The zip: the program, both readmes and the licence, side by side.
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README-en.txt README-zh-CN.txt shotname.exe " ] || fault "zip holds: $listing"
mkdir "$scratch/zip" && (cd "$scratch/zip" && cmake -E tar xf "$zip")
# Stripping keeps the version resource and the manifest.
x86_64-w64-mingw32-objdump -h "$scratch/zip/shotname.exe" 2>/dev/null | grep -q ' \.rsrc ' ||
  fault "shotname.exe is no Windows program with resources"
for text in "$scratch"/zip/*.txt; do
  name=${text##*/}
  # Notepad of every Windows version: UTF-8 with a byte order mark, CR LF.
  [ "$(head -c 3 "$text" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fault "$name has no UTF-8 byte order mark"
  iconv -f UTF-8 -t UTF-8 "$text" >/dev/null 2>&1 || fault "$name is not UTF-8"
  [ "$(tr -cd '\n' <"$text" | wc -c)" = "$(grep -c $'\r$' "$text")" ] || fault "$name has a line end without CR"
done
grep -q "shotname $version" "$scratch/zip/README-en.txt" || fault "README-en.txt does not name version $version"
grep -q "shotname $version" "$scratch/zip/README-zh-CN.txt" || fault "README-zh-CN.txt does not name version $version"

# The Debian package: its fields, its files, and no dependencies, for the
# program is linked statically.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = shotname ] || fault "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fault "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fault "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fault "Section: $(field Section)"
[ "$(field Priority)" = optional ] || fault "Priority: $(field Priority)"
[ -n "$(field Maintainer)" ] || fault "no Maintainer"
[ -z "$(field Depends)" ] || fault "Depends: $(field Depends)"
contents=$(dpkg-deb -c "$deb")
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/shotname$' <<<"$contents" || fault "no /usr/bin/shotname"
grep -q '^-rw-r--r-- root/root .* \./usr/share/man/man1/shotname\.1\.gz$' <<<"$contents" || fault "no man page"
dpkg-deb -x "$deb" "$scratch/deb"
program=$scratch/deb/usr/bin/shotname
LC_ALL=C ldd "$program" 2>&1 | grep -q "not a dynamic executable" || fault "shotname is linked dynamically"
[ "$("$program" "$scratch/none.jpg")" = $'JPG file not found.\r' ] ||
  fault "the packaged shotname does not run as it should"
page=$scratch/deb/usr/share/man/man1/shotname.1.gz
zcat "$page" | grep -q "^\.TH SHOTNAME 1 .*\"shotname $version\"" || fault "the man page does not name version $version"
warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fault "man page warnings: $warnings"

if [ "$faults" -ne 0 ]; then
  echo "check-packages: $faults fault(s) in $packages" >&2
  exit 1
fi
echo "check-packages: $zip and $deb are sound"
