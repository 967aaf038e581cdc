#!/usr/bin/env bash
# Builds and runs torvex. `./dev.sh demo` converts the shipped example, `./dev.sh test`
# builds and runs every test, `./dev.sh clang` runs them built with Clang, `./dev.sh asan`
# under the sanitizers, `./dev.sh format` checks the layout of the sources (`format fix`
# rewrites it), `./dev.sh fuzz [seconds] [libFuzzer flags]` runs the whole-run fuzzer (60
# seconds unless told), `./dev.sh fuzz seeds` writes its seeds anew from the golden cases,
# `./dev.sh package` builds the Debian package and checks it with lintian and unpacked
# (`package install` also installs it with apt-get and reads its manual pages with man,
# `package fresh` builds it in a fresh minimal Debian root and upgrades it there),
# `./dev.sh windows` builds torvex.exe with mingw-w64 and its zip for Windows users
# (build/windows/torvex-VERSION-windows-x64.zip) and runs its tests and the whole-run cases
# under wine, `./dev.sh web` builds the web page into build/site and tests it in
# chromium (`web serve [port]` serves it on 127.0.0.1 instead, `web picture` also redraws
# doc/web_page.png, `web bench [MiB ...]` times it on big logs), and `./dev.sh bench [MiB]`
# runs the benchmark on logs of MiB megabytes (100 unless told).
# Missing build tools are installed from Debian's packages first (as root, or with sudo);
# then the presets of CMakePresets.json do the work: `cmake --workflow --preset NAME`
# configures, builds and tests (dev, clang, asan, windows), makes the site (web) or the package
# (package), and the test presets windows-exe and web-page run the cases against the other
# hosts. Builds and test runs use every processor unless CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL say otherwise.
set -euo pipefail
cd "$(dirname "$0")"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

packages=(cmake make g++ libgtest-dev libc-bin)
test_packages=(tmux groff-base)  # a real terminal emulator; groff checks the manual pages
clang_packages=(clang-16)
format_packages=(clang-format-16)
fuzz_packages=(clang-16 libclang-rt-16-dev)  # libclang-rt holds libFuzzer
# The Debian package: dpkg-buildflags gives its hardening flags and dpkg-shlibdeps its
# dependencies (dpkg-dev), CPack hands it the programs that file(1) finds; its check
# (tests/check_package.sh) runs lintian and shows the manual pages with man.
package_packages=(dpkg-dev file lintian man-db groff-base)
# torvex.exe cross-built with mingw-w64 and tested under wine (GoogleTest from libgtest-dev's
# sources); python3 packs the zip for Windows users and checks it unpacked.
windows_packages=(g++-mingw-w64-x86-64 wine wine64 python3)
# torvex.wasm for the web page (clang-16 for wasm32-wasi with wasi-libc and libc++), and the
# browser its test drives, with Japanese fonts so that its pictures show the page's text;
# python3 makes the test's big log and serves the page as the page itself says to. The
# test's browser driver comes from npm; the site itself needs no package.
web_packages=(clang-16 lld-16 libc++-16-dev-wasm32 libc++abi-16-dev-wasm32
  libclang-rt-16-dev-wasm32 wasi-libc chromium fonts-noto-cjk fontconfig python3)
# The benchmark's logs and figures, its terminal run, GNU time's peak memory, script(1), the
# trace of the run that the floor replays (strace), and the baselines awk (as Debian has it),
# sed, iconv (libc-bin, above) and nkf, and callgrind (valgrind) to count instructions.
bench_packages=(python3 tmux time bsdutils strace mawk sed nkf valgrind)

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
  cmake --build --preset "$1" ${2:+--target "$2"}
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
    cmake --workflow --preset "$preset"
    ;;
  package)
    if [ "${2:-}" = fresh ]; then
      # The package made in a fresh minimal Debian root and a build one commit later
      # installed over it there (tests/check_fresh_package.sh); skipped where no root can be
      # made (no root user, no mount namespace).
      install_missing mmdebstrap git
      tests/check_fresh_package.sh || [ $? -eq 77 ]
      exit 0
    fi
    install_missing "${package_packages[@]}"
    # The package and its check (tests/check_package.sh), in build/package, which then holds
    # the package of this build's version alone.
    rm -f build/package/torvex_*.deb
    cmake --workflow --preset package
    version=$(build/package/torvex --version)
    version=${version#torvex }
    deb=$(echo build/package/torvex_"$version"_*.deb)
    [ -f "$deb" ] || { echo "cpack made no torvex_${version}_*.deb" >&2; exit 1; }
    echo "built $deb"
    [ "${2:-}" = install ] || exit 0
    # Installed as a user installs it: apt-get, then both manual pages through man, the
    # Japanese one in a Japanese locale, which is made when the machine lacks it.
    install_missing locales
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "./$deb" >/dev/null
    if ! locale -a | grep -qix 'ja_JP.utf-\?8'; then
      "${sudo[@]}" sed -i 's/^# *ja_JP.UTF-8 UTF-8/ja_JP.UTF-8 UTF-8/' /etc/locale.gen
      "${sudo[@]}" locale-gen >/dev/null
    fi
    [ "$(torvex --version)" = "torvex $version" ] && torvex --help >/dev/null
    LANG=C.UTF-8 MANWIDTH=80 man -P cat torvex | grep -q '^NAME' ||
      { echo "man torvex does not show the English page" >&2; exit 1; }
    LANG=ja_JP.UTF-8 MANWIDTH=80 man -P cat torvex | grep -q '^名前' ||
      { echo "man torvex in ja_JP.UTF-8 does not show the Japanese page" >&2; exit 1; }
    echo "installed $(command -v torvex); man torvex shows both pages"
    ;;
  windows)
    install_missing "${windows_packages[@]}" "${test_packages[@]}"
    export WINEDEBUG=-all
    # wine makes its Windows installation on first use: once, here, before tests run at once.
    wineboot --init >/dev/null 2>&1 || true
    cmake --workflow --preset windows
    # The whole-run cases, the runs with Windows' own names (tests/windows_names_test.cc) and
    # those of the process rules (tests/process_rules_run_test.cc), run by the POSIX test
    # binary against torvex.exe under wine.
    build dev torvex_tests
    ctest --preset windows-exe
    ;;
  web)
    install_missing "${web_packages[@]}"
    command -v npm >/dev/null || install_missing nodejs npm
    # The test's packages (npm fetches them), then torvex.wasm and the site in build/site:
    # the page, its scripts and torvex.wasm.
    (cd web && npm ci --no-audit --no-fund --loglevel=error)
    cmake --workflow --preset web
    if [ "${2:-}" = serve ]; then
      exec node tests/web/static_server.mjs build/site "${3:-8000}"
    fi
    if [ "${2:-}" = bench ]; then
      # The page's speed in chromium against the native program and its own floor.
      install_missing "${bench_packages[@]}"
      build release torvex
      exec node bench/web_page.mjs build/site build/release/torvex "${@:3}"
    fi
    # The whole-run cases against the module, run as the page runs it, then the page itself
    # (tests/web/check_page.sh), with the dev build's native program and case tool.
    build dev
    picture=()
    [ "${2:-}" = picture ] && picture=(TORVEX_TEST_PICTURE="$PWD/doc/web_page.png")
    env "${picture[@]}" ctest --preset web-page
    ;;
  bench)
    install_missing "${bench_packages[@]}"
    bench/run.sh "${2:-100}"
    ;;
  format)
    install_missing "${format_packages[@]}"
    # The check is also the test CheckFormat (label check) of every test run.
    tests/check_format.sh . ${2:+"$2"}
    ;;
  fuzz)
    if [ "${2:-}" = seeds ]; then
      install_missing
      build dev torvex_fuzz_seeds
      rm -rf tests/fuzz/corpus
      build/dev/tests/torvex_fuzz_seeds tests/cases tests/fuzz/corpus
      exit 0
    fi
    seconds=${2:-60}
    [[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: ./dev.sh fuzz [seconds] [libFuzzer flags]" >&2; exit 2; }
    install_missing "${fuzz_packages[@]}"
    build fuzz torvex_whole_run_fuzzer
    # libFuzzer adds the inputs it finds to the corpus it runs on: it gets a copy, so that the
    # seeds in the repository stay as the golden cases make them.
    rm -rf build/fuzz/corpus && cp -r tests/fuzz/corpus build/fuzz/corpus
    mkdir -p build/fuzz/crashes
    if ! build/fuzz/tests/fuzz/torvex_whole_run_fuzzer -max_total_time="$seconds" -timeout=10 \
        -dict=tests/fuzz/whole_run.dict -artifact_prefix=build/fuzz/crashes/ \
        -print_final_stats=1 "${@:3}" build/fuzz/corpus; then
      echo "the fuzzer found a failing run; to see it again:" >&2
      echo "  build/fuzz/tests/fuzz/torvex_whole_run_fuzzer build/fuzz/crashes/<file>" >&2
      exit 1
    fi
    ;;
  *)
    echo "usage: ./dev.sh demo | test | clang | asan | format [fix] | fuzz [seconds | seeds] |" \
      "package [install | fresh] | windows | web [serve [port] | picture | bench [MiB ...]] | bench [MiB]" >&2
    exit 2
    ;;
esac
