#!/usr/bin/env bash
# The folders are layers: text, platform, runtime, then settings, files and convert, then app.
# A source file may include headers of its own folder and of the folders below it, never of
# one above or beside it. The hosts live in folders of their own below platform/: posix/
# (what a POSIX system and a WASI runtime share), unix/ and wasi/ (each of those two, which
# may use posix/), and win32/. Shared platform/ files include no host header; outside the
# host folders and tests/ no file includes one; and only a host folder includes OS headers.
# Prints every include that breaks this and fails when there is one.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A below=(
  [text]=""
  [platform]="text"
  [platform/posix]="text platform"
  [platform/unix]="text platform platform/posix"
  [platform/wasi]="text platform platform/posix"
  [platform/win32]="text platform"
  [runtime]="text platform"
  [settings]="text platform runtime"
  [files]="text platform runtime settings"
  [convert]="text platform runtime settings"
  [app]="text platform runtime settings files convert"
)
hosts=" platform/posix platform/unix platform/wasi platform/win32 "
os_headers='<(unistd|fcntl|dirent|termios|iconv|langinfo|locale|poll|signal|time|limits|errno|wasi/[a-z_]+)\.h>|<sys/|<(windows|shellapi|winioctl|io)\.h>'

status=0
for folder in "${!below[@]}"; do
  for file in "$folder"/*.h "$folder"/*.cc; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      included=${line#*\"}
      included=${included%/*}  # the folder of the included header
      # A header of platform/ itself, or of one of its host folders, is told apart by its path.
      case " $folder ${below[$folder]} " in
        *" $included "*) ;;
        *) echo "$file: $line (a $folder file may include only: $folder ${below[$folder]})"; status=1 ;;
      esac
    done < <(grep -E '^#include "[a-z_0-9/]+\.h"' "$file" || true)
    case "$hosts" in *" $folder "*) continue ;; esac
    if grep -nE "^#include $os_headers" "$file"; then
      echo "$file: includes an OS header; only the host folders ($(echo $hosts)) may"
      status=1
    fi
  done
done

# Every folder of the tree is one of the layers above, so a new folder or file cannot slip
# past the check.
while IFS= read -r file; do
  folder=${file%/*}
  [ -n "${below[$folder]+known}" ] || {
    echo "$file: lies in $folder, which is no layer of the check"
    status=1
  }
done < <(git ls-files -- 'text/*' 'platform/*' 'runtime/*' 'settings/*' 'files/*' 'convert/*' 'app/*' 2>/dev/null | grep -E '\.(h|cc)$' || true)
exit $status
