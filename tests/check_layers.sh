#!/usr/bin/env bash
# The folders are layers: text, platform, runtime, then settings, files and convert, then app.
# A source file may include headers of its own folder and of the folders below it, never of
# one above or beside it; and outside the hosts' implementations (platform/posix_*, wasi_*,
# win32_*) no file includes an OS header. Prints every include that breaks this
# and fails when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A below=(
  [text]=""
  [platform]="text"
  [runtime]="text platform"
  [settings]="text platform runtime"
  [files]="text platform runtime settings"
  [convert]="text platform runtime settings"
  [app]="text platform runtime settings files convert"
)
os_headers='<(unistd|fcntl|dirent|termios|iconv|langinfo|locale|poll|signal|time|limits)\.h>|<sys/|<(windows|shellapi)\.h>'

status=0
for folder in "${!below[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cc; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%%/*}
      case " $folder ${below[$folder]} " in
        *" $included "*) ;;
        *) echo "$file: $line (a $folder file may include only: $folder ${below[$folder]})"; status=1 ;;
      esac
    done < <(grep -E '^#include "[a-z_]+/' "$file" || true)
    case "$file" in platform/posix_* | platform/win32_* | platform/wasi_*) continue ;; esac
    if grep -nE "^#include $os_headers" "$file"; then
      echo "$file: includes an OS header; only platform/posix_*, platform/win32_* and platform/wasi_* may"
      status=1
    fi
  done
done
exit $status
