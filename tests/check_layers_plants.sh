#!/usr/bin/env bash
# The layer check catches what it is for: on a copy of the sources, a host header planted in
# settings/ and in shared platform/, and an OS header planted in shared platform/, each make
# it fail, while the copy as it stands passes.
set -euo pipefail
source_dir=${1:-$(dirname "$0")/..}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
check=$source_dir/tests/check_layers.sh

copy() {
  rm -rf "$scratch/tree" && mkdir "$scratch/tree"
  for folder in text platform runtime settings files convert app; do
    cp -r "$source_dir/$folder" "$scratch/tree/"
  done
}

copy
"$check" "$scratch/tree" >/dev/null || { echo "the unchanged copy fails the check"; exit 1; }

status=0
plant() {  # file line
  copy
  printf '%s\n' "$2" >>"$scratch/tree/$1"
  if "$check" "$scratch/tree" >/dev/null; then
    echo "the check passes with $2 in $1"
    status=1
  fi
}
plant settings/options.cc '#include "platform/posix/process.h"'
plant platform/dos_path.cc '#include "platform/unix/console.h"'
plant platform/drive_map.h '#include "platform/win32/names.h"'
plant app/run.cc '#include "platform/wasi/console.h"'
plant platform/file_batches.cc '#include <unistd.h>'
exit $status
