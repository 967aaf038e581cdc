#!/usr/bin/env bash
# The benchmark in one command: builds the release torvex and the floor (bench/floor.cc, with
# the system compiler, apart from the program's build) and runs bench/bench.py on logs of MiB
# megabytes (default 100), printing every figure as a ratio to a baseline of the same run.
# Usage: bench/run.sh [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target torvex >/dev/null
floor=build/release/bench_floor
if [ ! -x "$floor" ] || [ bench/floor.cc -nt "$floor" ]; then
  "${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$floor" bench/floor.cc
fi
exec python3 bench/bench.py build/release/torvex "${1:-100}" "$floor"
