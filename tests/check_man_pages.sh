#!/usr/bin/env bash
# The manual pages, man/torvex.1 (English) and man/ja/torvex.1 (Japanese, UTF-8): each must
# render with groff without a single warning (the English one also for a plain ASCII
# terminal), and the text of each must name every option and every TORVEX.CFG key that the
# program has. Prints what is wrong and fails; exits with 77 (skipped) when groff is missing.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

if ! command -v groff >/dev/null; then
  echo "groff is not installed: the manual pages are not checked"
  exit 77
fi

pages=(man/torvex.1 man/ja/torvex.1)
# Every option the command line knows, and every key of TORVEX.CFG as a setting line begins.
options=(-A -B -C -I -K -L -O -V -X '-?' --help --version)
keys=('[F=' '[I=' '[O=' '[L=' '[h=' '[C=' '[D=' '[A=' '[R=')

status=0
render_quietly() {  # page device
  local messages
  if ! messages=$(groff -ww -z -mandoc -Kutf8 "-T$2" "$1" 2>&1) || [ -n "$messages" ]; then
    echo "$1: groff -T$2 warns or fails:"
    echo "$messages"
    status=1
  fi
}

for page in "${pages[@]}"; do
  render_quietly "$page" utf8
  [ "$page" = man/torvex.1 ] && render_quietly "$page" ascii
  # The page as a reader sees it, without the overstriking of bold and underlined text.
  text=$(groff -mandoc -Kutf8 -Tutf8 "$page" 2>/dev/null | sed $'s/.\b//g')
  for option in "${options[@]}"; do
    # The option as a word of its own, or with its value right behind it (-Opath).
    if ! grep -qE -- "(^|[^[:alnum:]-])$(printf '%s' "$option" | sed 's/[?]/[?]/')" <<<"$text"; then
      echo "$page: does not name the option $option"
      status=1
    fi
  done
  for key in "${keys[@]}"; do
    if ! grep -qF -- "$key" <<<"$text"; then
      echo "$page: does not name the TORVEX.CFG key $key"
      status=1
    fi
  done
done
exit $status
