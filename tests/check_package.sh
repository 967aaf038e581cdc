#!/usr/bin/env bash
# The Debian package that cpack made in a build directory, as a user gets it: unpacked into
# a scratch root with dpkg -x, it must hold the program, both manual pages and the copyright
# file; its program must name the version with --version and answer --help; both pages must
# show under man without a warning and name the version; and its program must convert the
# shipped example to the same bytes as the build's own program. Prints what is wrong and
# fails; exits with 77 (skipped) when the build directory holds no package of the version.
#
#   tests/check_package.sh SOURCE_DIRECTORY BUILD_DIRECTORY VERSION BUILT_TORVEX
set -euo pipefail
source_dir=$1 build_dir=$2 version=$3 built=$4

shopt -s nullglob
packages=("$build_dir"/torvex_"$version"_*.deb)
if [ ${#packages[@]} -eq 0 ]; then
  echo "$build_dir holds no torvex_${version}_*.deb (cpack makes it): the package is not checked"
  exit 77
fi
[ ${#packages[@]} -eq 1 ] || { echo "more than one package: ${packages[*]}" >&2; exit 1; }
deb=${packages[0]}
echo "checking $deb"

scratch=$build_dir/package-check
root=$scratch/root
rm -rf "$scratch" && mkdir -p "$scratch" && dpkg -x "$deb" "$root"
for file in usr/bin/torvex usr/share/man/man1/torvex.1 usr/share/man/ja/man1/torvex.1 \
    usr/share/doc/torvex/copyright; do
  [ -f "$root/$file" ] || { echo "the package lacks /$file" >&2; exit 1; }
done
[ "$("$root/usr/bin/torvex" --version)" = "torvex $version" ] ||
  { echo "--version does not name $version" >&2; exit 1; }
"$root/usr/bin/torvex" --help >/dev/null
for page in man1/torvex.1 ja/man1/torvex.1; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
  grep -qF "\"torvex $version\"" "$root/usr/share/man/$page" ||
    { echo "$page does not name version $version" >&2; exit 1; }
done

# The example, converted once by each program in a directory of its own, on a date of its
# own and with no controlling terminal (a session of its own), so that nothing but the
# program can make the two outputs differ.
convert_example() {  # program directory
  rm -rf "$2" && mkdir -p "$2" && cp "$source_dir"/examples/* "$2/"
  (cd "$2" && SOURCE_DATE_EPOCH=770774400 TORVEX_CONSOLE_ENCODING=sjis \
    setsid "$1" >/dev/null 2>&1 </dev/null)
}
convert_example "$(realpath "$root/usr/bin/torvex")" "$scratch/example-packaged"
convert_example "$(realpath "$built")" "$scratch/example-built"
cmp "$scratch/example-built/HP.MES" "$scratch/example-packaged/HP.MES"
echo "the packaged torvex converts the example as the build does"
