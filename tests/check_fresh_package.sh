#!/usr/bin/env bash
# The Debian package as a fresh Debian builds it: mmdebstrap makes a minimal Debian bookworm
# root (essential packages, apt and git) from the mirror that this machine's apt uses, a clean
# clone of the source tree's HEAD goes into /root/torvex, and there, as root and without
# sudo, `./dev.sh package` installs what it needs, builds the package and checks it
# (CheckPackage, lintian included); apt-get installs it and `torvex --version` must name its
# version. Then an empty commit in the clone, a second `./dev.sh package`, and apt-get must
# install that package over the first as an upgrade, after which `torvex --version` names
# the newer version. Slow (the root's packages are downloaded and the program is built
# twice), so it is run by CI's .ci/run and not by ctest.
#
# Exits with 77 (skipped) when mmdebstrap is missing, when not run as root, or when this
# machine cannot make a root (no mount namespace). TORVEX_DEBIAN_MIRROR names another mirror.
#
#   tests/check_fresh_package.sh [SOURCE_DIRECTORY]
set -euo pipefail

# Inside the root: the two builds and the two installs.
if [ "${1:-}" = --inside ]; then
  export DEBIAN_FRONTEND=noninteractive
  cd /root/torvex
  fail() { echo "check_fresh_package: $*" >&2; exit 1; }
  build() {  # the package's version, printed last
    ./dev.sh package >&2
    local version
    version=$(build/package/torvex --version)
    echo "${version#torvex }"
  }
  first=$(build)
  cp build/package/torvex_"$first"_*.deb /root/
  echo "--- apt-get install of torvex $first"
  apt-get install -y -q /root/torvex_"$first"_*.deb
  [ "$(torvex --version)" = "torvex $first" ] || fail "torvex --version does not name $first"
  echo "$(command -v torvex): $(torvex --version)"

  git -c user.name=torvex -c user.email=torvex@example.org \
    commit -q --allow-empty -m "An empty commit: the next build has the next version"
  second=$(build)
  dpkg --compare-versions "$second" gt "$first" || fail "$second does not sort after $first"
  echo "--- apt-get install of torvex $second over $first"
  log=$(apt-get install -y -q ./build/package/torvex_"$second"_*.deb 2>&1) ||
    { echo "$log"; fail "apt-get could not install $second"; }
  echo "$log"
  grep -q '^1 upgraded, 0 newly installed' <<<"$log" || fail "apt-get did not upgrade torvex"
  grep -qF "Unpacking torvex ($second) over ($first)" <<<"$log" ||
    fail "dpkg did not unpack $second over $first"
  [ "$(torvex --version)" = "torvex $second" ] || fail "torvex --version does not name $second"
  echo "$(command -v torvex): $(torvex --version)"
  echo "a fresh Debian builds the package, and a build a commit later upgrades it"
  exit 0
fi

source_dir=$(realpath "${1:-$(dirname "$0")/..}")
skip() { echo "$*: the package is not built in a fresh Debian root"; exit 77; }
command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing (apt-get install mmdebstrap)"
[ "$(id -u)" -eq 0 ] || skip "not root"
unshare --mount --pid --fork --mount-proc true 2>/dev/null ||
  skip "no mount namespace here, in which mmdebstrap mounts the root's /proc"

# The mirror: that of this machine's bookworm sources (one-line and deb822 forms), with the
# updates and security suites it also has.
sources=()
while read -r uri suite; do
  sources+=("deb $uri $suite main")
done < <(
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" { print $2, $3 }'
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
        {
          types = uris = suites = ""; enabled = 1
          for (i = 1; i <= NF; i++) {
            if ($i ~ /^Types:/) types = substr($i, 7)
            else if ($i ~ /^URIs:/) uris = substr($i, 6)
            else if ($i ~ /^Suites:/) suites = substr($i, 8)
            else if ($i ~ /^Enabled: *no/) enabled = 0
          }
          if (!enabled || types !~ /(^| )deb( |$)/) next
          split(uris, u, " "); n = split(suites, s, " ")
          for (j = 1; j <= n; j++) print u[1], s[j]
        }' "$file"
    done
  } | awk '$2 ~ /^bookworm(-updates|-security|\/updates)?$/ && !seen[$0]++'
)
if [ -n "${TORVEX_DEBIAN_MIRROR:-}" ]; then
  sources=("deb $TORVEX_DEBIAN_MIRROR bookworm main")
fi
[ ${#sources[@]} -gt 0 ] || sources=("deb http://deb.debian.org/debian bookworm main")
printf 'apt source of the root: %s\n' "${sources[@]}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvex-fresh.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The committed tree alone, with its history and tags (the version comes from them).
git clone -q --no-local "$source_dir" "$scratch/torvex"
echo "building $(git -C "$scratch/torvex" log -1 --format='%h %s') in a fresh root"

# The root lives only while mmdebstrap runs its hooks in it (target /dev/null: mmdebstrap
# makes it in a directory of its own and removes it at the end).
mmdebstrap --variant=apt --include=git --quiet \
  --customize-hook='copy-in "'"$scratch"'/torvex" /root' \
  --customize-hook='chroot "$1" /bin/bash /root/torvex/tests/check_fresh_package.sh --inside' \
  bookworm /dev/null "${sources[@]}"
