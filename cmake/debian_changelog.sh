#!/usr/bin/env bash
# Writes CHANGELOG.md as a Debian changelog on the standard output, for the package's
# /usr/share/doc/torvex/changelog.gz: one entry per release heading ("## 1.0.0 — 2026-12-20",
# dated that day), newest first, and, when VERSION is no release of the file, a first entry
# for VERSION with the items under "## Unreleased", dated DATE (RFC 2822, as
# `git log --format=%cD` gives it). Each item is one "  * " paragraph and every other
# paragraph of a section one more, wrapped to lines of at most 80 bytes as Debian's tools want
# them.
#
#   cmake/debian_changelog.sh CHANGELOG.md VERSION DATE "NAME <MAIL>"
set -euo pipefail
changelog=$1 version=$2 date=$3 maintainer=$4

# The sections as records "version<TAB>day" (day empty for Unreleased) followed by their
# paragraphs, one line each, with a blank line between sections.
sections=$(awk '
  function flush() { if (paragraph != "") print paragraph; paragraph = "" }
  /^## / {
    flush()
    if (started) print ""
    started = 1
    heading = substr($0, 4)
    if (heading == "Unreleased") { print "Unreleased\t"; next }
    split(heading, words, " ")
    day = ""
    if (match(heading, /[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/))
      day = substr(heading, RSTART, RLENGTH)
    print words[1] "\t" day
    next
  }
  !started { next }
  /^[-*] / { flush(); paragraph = substr($0, 3); next }
  /^[ \t]*$/ { flush(); next }
  {
    line = $0
    sub(/^[ \t]+/, "", line)
    paragraph = paragraph == "" ? line : paragraph " " line
  }
  END { flush() }
' "$changelog")

released=$(printf '%s\n' "$sections" | awk -F '\t' -v v="$version" \
  'NF == 2 && $1 == v { found = 1 } END { print found ? "yes" : "no" }')

entry_end() {  # date
  printf '\n -- %s  %s\n' "$maintainer" "$1"
}

printf '%s\n' "$sections" | {
  first=yes skip=no open=no
  while IFS= read -r line; do
    if [[ $line == *$'\t'* ]]; then
      name=${line%%$'\t'*} day=${line#*$'\t'}
      skip=no
      if [ "$name" = Unreleased ]; then
        # The items of no release yet belong to the version being built, unless that version
        # is itself a release of the file (a tree without git on a released version).
        [ "$released" = yes ] && { skip=yes; continue; }
        name=$version entry_date=$date
      else
        entry_date=$(LC_ALL=C date -u -R -d "${day:-1970-01-01} 00:00:00")
      fi
      [ "$first" = yes ] || echo
      first=no
      printf '%s (%s) unstable; urgency=medium\n\n' torvex "$name"
      open=yes items=0
      continue
    fi
    [ "$skip" = yes ] && continue
    if [ -z "$line" ]; then
      [ "$items" -gt 0 ] || echo "  * No change of note."
      entry_end "$entry_date"
      open=no
      continue
    fi
    items=$((items + 1))
    printf '%s\n' "$line" | fold -s -w 76 | sed -e 's/ *$//' -e '1s/^/  * /' -e '2,$s/^/    /'
  done
  if [ "$open" = yes ]; then
    [ "$items" -gt 0 ] || echo "  * No change of note."
    entry_end "$entry_date"
  fi
}
