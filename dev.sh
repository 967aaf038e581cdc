#!/usr/bin/env bash
# Builds and runs torvex. `./dev.sh demo` converts the shipped example, `./dev.sh test`
# builds and runs every test, `./dev.sh clang` runs them built with Clang, `./dev.sh asan`
# under the sanitizers, `./dev.sh format` checks the layout of the sources (`format fix`
# rewrites it). Missing build tools are installed from Debian's packages first (as root, or
# with sudo).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake make g++ libgtest-dev libc-bin)
test_packages=(tmux)  # the terminal test runs the program in a real terminal emulator
clang_packages=(clang-16)
format_packages=(clang-format-16)

install_missing() {  # [extra packages]
  local missing=()
  for package in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

build() {  # preset [target]
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$(nproc)" ${2:+--target "$2"}
}

case "${1:-}" in
  demo)
    install_missing
    build release torvex
    rm -rf build/demo && mkdir -p build/demo && cp examples/* build/demo/
    (cd build/demo && ../release/torvex "${@:2}")
    echo "--- build/demo/HP.MES (shown in UTF-8) ---"
    iconv -f CP932 -t UTF-8 build/demo/HP.MES
    ;;
  test | clang | asan)
    preset=$([ "$1" = test ] && echo dev || echo "$1")
    extra=("${test_packages[@]}")
    [ "$1" = clang ] && extra+=("${clang_packages[@]}")
    install_missing "${extra[@]}"
    build "$preset"
    ctest --preset "$preset" -j "$(nproc)"
    ;;
  format)
    install_missing "${format_packages[@]}"
    mapfile -t sources < <(git ls-files '*.cc' '*.h')
    if [ "${2:-}" = fix ]; then
      clang-format-16 -i "${sources[@]}"
    else
      clang-format-16 --dry-run -Werror "${sources[@]}"
    fi
    ;;
  *)
    echo "usage: ./dev.sh demo | test | clang | asan | format [fix]" >&2
    exit 2
    ;;
esac
