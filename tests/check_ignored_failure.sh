#!/usr/bin/env bash
# The host's failure numbers cannot be ignored by accident: tests/compile/ignored_failure.cc
# compiles when it discards them with static_cast<void>, and fails to compile, with warnings
# as errors, when it drops the failure of a file call, a console write or a standard-output
# write. Usage: check_ignored_failure.sh CXX SOURCE_DIR
set -uo pipefail
cxx=$1
source_dir=$2
compile() {  # extra flags
  "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$source_dir" "$@" \
    "$source_dir/tests/compile/ignored_failure.cc"
}
compile -DTORVEX_DISCARD_ON_PURPOSE || { echo "the snippet does not compile as it stands"; exit 1; }
status=0
for ignored in FILES TORVEX_IGNORE_CONSOLE TORVEX_IGNORE_PROCESS; do
  if compile -D"$ignored" 2>/dev/null; then
    echo "a dropped failure compiles ($ignored)"
    status=1
  fi
done
exit $status
