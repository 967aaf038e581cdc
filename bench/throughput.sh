#!/usr/bin/env bash
# Throughput of whole runs against `cat` on the same log, measured in the same run, so the
# figures are ratios that a noisy machine does not move much. Two logs: plain lines, and
# messages (a header, a text line and an empty line each, with an ID list of 2000 entries).
# Usage: bench/throughput.sh [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-64}
runs=5

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target torvex >/dev/null
binary="$PWD/build/release/torvex"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for kind in plain messages; do python3 bench/make_logs.py "$kind" "$size_mib" "$work/$kind"; done

best() {  # best wall time in ns of $runs runs of "$@"
  local best_ns=0
  for _ in $(seq "$runs"); do
    local start end ns
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ns=$((end - start))
    if [ "$best_ns" -eq 0 ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}

echo "logs of ${size_mib} MiB, best of ${runs} runs; the console goes to /dev/null"
for kind in plain messages; do
  cat_ns=$(best sh -c "cat '$work/$kind/HP.LOG' >'$work/$kind/CAT.OUT'")
  torvex_ns=$(best sh -c "cd '$work/$kind' && TORVEX_CONSOLE_ENCODING=sjis setsid '$binary' 2>/dev/null")
  awk -v k="$kind" -v t="$torvex_ns" -v c="$cat_ns" \
    'BEGIN { printf "%-9s cat %6.0f ms   torvex %6.0f ms   torvex / cat %.2f\n", k, c / 1e6, t / 1e6, t / c }'
  # Peak resident memory, where GNU time (Debian's package "time") is there to tell it.
  if [ -x /usr/bin/time ]; then
    cat_kb=$(/usr/bin/time -f %M sh -c "cat '$work/$kind/HP.LOG' >'$work/$kind/CAT.OUT'" 2>&1 >/dev/null | tail -1)
    torvex_kb=$(cd "$work/$kind" && TORVEX_CONSOLE_ENCODING=sjis /usr/bin/time -f %M setsid "$binary" 2>&1 >/dev/null | tail -1)
    awk -v k="$kind" -v t="$torvex_kb" -v c="$cat_kb" \
      'BEGIN { printf "%-9s peak memory: cat %d KiB   torvex %d KiB   torvex / cat %.2f\n", k, c, t, t / c }'
  fi
done
