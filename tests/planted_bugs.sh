#!/usr/bin/env bash
# Shows how far each safety net reaches. Every patch in tests/planted_bugs/ plants one bug;
# on a scratch copy of the committed sources, each is applied alone, the tests and the
# fuzzer are built again (incrementally), and four nets are run on it:
#   fuzzer    the whole-run fuzzer for FUZZ_SECONDS (60 unless told), its read-window oracle
#             included
#   faults    the counted-fault sweeps: on the fake host (CountedFaultsTest) and over the
#             real POSIX file and console layer (RealHostFaults, RealHostBreaks)
#   windows   the read-window oracle of the random logs (WindowOracle) and the golden cases
#             larger than the read window (*_read_edge, *_large_file)
#   others    every other unit test and golden case, for comparison
# It prints one row per bug: "caught" or "missed" for each net, and fails when a bug is
# missed by all of fuzzer, faults and windows, or when a patch no longer applies.
# Usage: tests/planted_bugs.sh [FUZZ_SECONDS [PATCH...]]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
fuzz_seconds=${1:-60}
shift || true
patches=("$@")
[ ${#patches[@]} -gt 0 ] || patches=("$source_dir"/tests/planted_bugs/*.patch)
scratch=${TORVEX_PLANTED_DIR:-$source_dir/build/planted}
tree=$scratch/tree

# The committed sources, unpacked once; the builds stay between runs, so each bug costs an
# incremental build of the files its patch touches.
# git apply works on the scratch tree as on plain files: no repository above it is looked at.
export GIT_CEILING_DIRECTORIES=$scratch
# The committed sources come in through a fresh copy; only the files that differ are copied
# over, so the scratch builds stay incremental and never miss a change.
rm -rf "$scratch/fresh" && mkdir -p "$scratch/fresh" "$tree"
git -C "$source_dir" archive HEAD | tar -x -m -C "$scratch/fresh"
(cd "$scratch/fresh" && find . -type f) | while IFS= read -r file; do
  cmp -s "$scratch/fresh/$file" "$tree/$file" ||
    { mkdir -p "$(dirname "$tree/$file")" && cp -p "$scratch/fresh/$file" "$tree/$file"; }
done
(cd "$tree" && find . -path ./build -prune -o -type f -print) | while IFS= read -r file; do
  [ -e "$scratch/fresh/$file" ] || rm -f "$tree/$file"
done
cd "$tree"
cmake --preset dev >/dev/null
cmake --preset fuzz >/dev/null
build() {
  cmake --build --preset dev --target torvex torvex_tests torvex_host_tests >/dev/null &&
    cmake --build --preset fuzz --target torvex_whole_run_fuzzer >/dev/null
}
build

net_faults='^(CountedFaultsTest|RealHostFaults|RealHostBreaks)\.'
net_windows='^(WindowOracle\.|Cases/GoldenTest\.Run/.*(_read_edge|_large_file))'
for net in "$net_faults" "$net_windows"; do
  ctest --test-dir build/dev -N -R "$net" | grep -q 'Total Tests: [1-9]' ||
    { echo "no test matches $net: the net is missing" >&2; exit 1; }
done
caught() {  # ctest arguments: "caught" when a test fails, else "missed"
  if ctest --test-dir build/dev --timeout 120 "$@" >/dev/null 2>&1; then echo missed; else echo caught; fi
}
fuzz() {
  rm -rf build/planted_corpus && cp -r tests/fuzz/corpus build/planted_corpus
  if build/fuzz/tests/fuzz/torvex_whole_run_fuzzer -max_total_time="$fuzz_seconds" -timeout=10 \
      -dict=tests/fuzz/whole_run.dict -artifact_prefix=build/planted_ build/planted_corpus \
      >/dev/null 2>&1; then
    echo missed
  else
    echo caught
  fi
}

status=0
printf '%-44s %-8s %-8s %-8s %-8s\n' bug fuzzer faults windows others
for patch in "${patches[@]}"; do
  name=$(basename "$patch" .patch)
  if ! git apply "$patch" 2>/dev/null; then
    printf '%-44s does not apply to the sources any more\n' "$name"
    status=1
    continue
  fi
  if build; then
    row=("$(fuzz)" "$(caught -R "$net_faults")" "$(caught -R "$net_windows")"
      "$(caught -L 'unit|cases' -E "$net_faults|$net_windows")")
  else
    row=(build build build build)
  fi
  git apply -R "$patch"
  printf '%-44s %-8s %-8s %-8s %-8s\n' "$name" "${row[@]}"
  case " ${row[0]} ${row[1]} ${row[2]} " in
    *" caught "*) ;;
    *) status=1 ;;
  esac
done
build  # the scratch builds as the sources are, for the next run
exit $status
