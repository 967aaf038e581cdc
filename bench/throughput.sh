#!/usr/bin/env bash
# Throughput of a whole run against `cat` on the same log, measured in the same run, so the
# figure is a ratio that a noisy machine does not move much. Usage: bench/throughput.sh [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-64}
runs=5

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A log of ordinary Shift-JIS lines (ＨＰ and たろう among ASCII), CR LF line ends.
line=$(printf 'line of the log \x82\x67\x82\x6f \x82\xbd\x82\xeb\x82\xa4 0123456789 abcdefghij\r\n')
yes "$line" | head -c $((size_mib * 1024 * 1024)) >"$work/HP.LOG" || true  # yes ends on SIGPIPE

best() {  # best wall time in ns of $runs runs of "$@"
  local best_ns=0
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ "$best_ns" -eq 0 ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}

cat_ns=$(best sh -c "cat '$work/HP.LOG' >'$work/CAT.OUT'")
torvex_ns=$(best sh -c "cd '$work' && TORVEX_CONSOLE_ENCODING=sjis setsid '$PWD/build/release/torvex' 2>/dev/null")
echo "log: ${size_mib} MiB, best of ${runs}"
echo "cat:    $((cat_ns / 1000000)) ms"
echo "torvex: $((torvex_ns / 1000000)) ms"
awk -v t="$torvex_ns" -v c="$cat_ns" 'BEGIN { printf "torvex / cat: %.2f\n", t / c }'
