#!/usr/bin/env bash
# The Debian package that cpack made in a build directory, as a user gets it: lintian
# (--pedantic) must find no error and no warning in it; it must depend on the C library's
# package (dpkg-shlibdeps); unpacked into a scratch root with dpkg -x, it must hold the
# program, both manual pages compressed, the copyright file, the changelog in Debian's form
# with this version's entry first, both READMEs and the example; its program must name the
# version with --version and answer --help; both pages must show under man without a warning,
# name the version and say where the example is installed; and its program must convert the
# installed example to the same bytes as the build's own program converts the source tree's.
# Prints what is wrong and fails; exits with 77 (skipped) when the build directory holds no
# package of the version.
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

fail() { echo "$*" >&2; exit 1; }
for tool in lintian dpkg-parsechangelog; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing (apt-get install lintian dpkg-dev, or ./dev.sh package)"
done

# Every tag lintian has is shown, down to the pedantic ones; an error or a warning fails.
echo "lintian --info --pedantic $(basename "$deb"):"
status=0
tags=$(lintian --info --pedantic --fail-on error,warning "$deb" 2>&1) || status=$?
grep -v '^running with root privileges is not recommended!$' <<<"$tags" || true
[ $status -eq 0 ] || fail "lintian finds errors or warnings in $deb (exit status $status)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "the package's Depends does not name libc6: \"$depends\""

scratch=$build_dir/package-check
root=$scratch/root
doc=usr/share/doc/torvex
rm -rf "$scratch" && mkdir -p "$scratch" && dpkg -x "$deb" "$root"
for file in usr/bin/torvex usr/share/man/man1/torvex.1.gz usr/share/man/ja/man1/torvex.1.gz \
    $doc/copyright $doc/changelog.gz $doc/README.md $doc/README.ja.md; do
  [ -f "$root/$file" ] || fail "the package lacks /$file"
done
diff -r "$source_dir/examples" "$root/$doc/examples" ||
  fail "/$doc/examples is not the source tree's examples/"
cmp -s "$source_dir/README.md" "$root/$doc/README.md" &&
  cmp -s "$source_dir/README.ja.md" "$root/$doc/README.ja.md" ||
  fail "the package's READMEs are not the source tree's"
zcat "$root/$doc/changelog.gz" >"$scratch/changelog"
newest=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$newest" = "$version" ] || fail "the changelog's newest entry is $newest, not $version"
[ "$("$root/usr/bin/torvex" --version)" = "torvex $version" ] ||
  fail "--version does not name $version"
"$root/usr/bin/torvex" --help >/dev/null
for page in man1/torvex.1.gz ja/man1/torvex.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
  zcat "$root/usr/share/man/$page" >"$scratch/page"
  grep -qF "\"torvex $version\"" "$scratch/page" || fail "$page does not name version $version"
  grep -qF "cp \\-r /$doc/examples /tmp/hp" "$scratch/page" ||
    fail "$page's first example does not copy /$doc/examples"
done

# The example, converted once by each program in a directory of its own, on a date of its
# own and with no controlling terminal (a session of its own), so that nothing but the
# program can make the two outputs differ: the packaged one as the manual page says, on a
# copy of the installed example.
convert_example() {  # program examples directory
  rm -rf "$3" && cp -r "$2" "$3"
  (cd "$3" && SOURCE_DATE_EPOCH=770774400 TORVEX_CONSOLE_ENCODING=sjis \
    setsid "$1" >/dev/null 2>&1 </dev/null)
}
convert_example "$(realpath "$root/usr/bin/torvex")" "$root/$doc/examples" \
  "$scratch/example-packaged"
convert_example "$(realpath "$built")" "$source_dir/examples" "$scratch/example-built"
cmp "$scratch/example-built/HP.MES" "$scratch/example-packaged/HP.MES"
echo "the packaged torvex converts the installed example as the build does the source tree's"
