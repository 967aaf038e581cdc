#!/usr/bin/env bash
# The layout of every C++ source (*.cc, *.h) as .clang-format gives it, by clang-format-16:
# prints each line laid out otherwise and fails. With `fix` it rewrites the sources instead.
# Exits with 77 (skipped) when clang-format-16 is missing: another version lays some lines
# out differently.
#
#   tests/check_format.sh [SOURCE_DIRECTORY [fix]]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! command -v clang-format-16 >/dev/null; then
  echo "clang-format-16 is not installed: the layout of the sources is not checked"
  exit 77
fi

# The sources Git holds; outside a Git checkout (or one Git will not read), those on disk.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files '*.cc' '*.h')
else
  mapfile -t sources < <(find . \( -path ./build -o -path ./web/node_modules \) -prune -o \
    -type f \( -name '*.cc' -o -name '*.h' \) -print | sort)
fi
if [ "${2:-}" = fix ]; then
  clang-format-16 -i "${sources[@]}"
else
  clang-format-16 --dry-run -Werror "${sources[@]}"
fi
