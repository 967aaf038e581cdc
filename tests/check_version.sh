#!/usr/bin/env bash
# The version a build carries (cmake/version.cmake), in a scratch project of its own: the
# version of project() without git; version+distance.gcommit on an untagged commit; the
# version itself on its v-tag; and a build after a new commit names the new commit without
# being configured by hand. Exits with 77 (skipped) without git.
#
#   tests/check_version.sh SOURCE_DIRECTORY
set -euo pipefail
source_dir=$1
command -v git >/dev/null || { echo "git is missing: the version is not checked"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
project=$scratch/project build=$scratch/build
mkdir -p "$project/cmake"
cp "$source_dir/cmake/version.cmake" "$project/cmake/"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(probe VERSION 1.2.3 LANGUAGES NONE)
include(cmake/version.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/version "${TORVEX_VERSION} ${TORVEX_VERSION_NUMBERS}")
add_custom_target(probe ALL)
EOF
failed=0
expect() {  # what the version file must say, what the step was
  local got
  got=$(cat "$build/version")
  if [ "$got" != "$1" ]; then
    echo "$2: the version is \"$got\", not \"$1\"" >&2
    failed=1
  else
    echo "ok   $2: $got"
  fi
}
configure() { cmake -S "$project" -B "$build" >/dev/null; }
commit() { git -C "$project" commit -q --allow-empty -m "$1"; }
short() { git -C "$project" rev-parse --short=7 HEAD; }

configure
expect "1.2.3 1;2;3;0" "a tree without git"

rm -rf "$build"
git -C "$project" init -q
git -C "$project" config user.email probe@example.org
git -C "$project" config user.name probe
git -C "$project" add -A
commit first
configure
expect "1.2.3+1.g$(short) 1;2;3;1" "the first commit, no tag yet"

git -C "$project" tag v1.2.3
cmake --build "$build" >/dev/null
expect "1.2.3 1;2;3;0" "its tag, seen by the next build"

commit second
commit third
cmake --build "$build" >/dev/null
expect "1.2.3+2.g$(short) 1;2;3;2" "two commits after the tag, seen by the next build"

exit $failed
