#!/usr/bin/env bash
# Builds and runs torvex. `./dev.sh demo` converts the shipped example, `./dev.sh test`
# builds and runs every test, `./dev.sh asan` runs them under the sanitizers.
# Missing build tools are installed from Debian's packages first (as root, or with sudo).
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake make g++ libgtest-dev libc-bin)
test_packages=(tmux)  # the terminal test runs the program in a real terminal emulator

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
  test | asan)
    preset=$([ "$1" = test ] && echo dev || echo asan)
    install_missing "${test_packages[@]}"
    build "$preset"
    ctest --preset "$preset" -j "$(nproc)"
    ;;
  *)
    echo "usage: ./dev.sh demo | test | asan" >&2
    exit 2
    ;;
esac
