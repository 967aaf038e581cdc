#!/usr/bin/env bash
# Runs two builds of torvex on the same large logs, with several option sets, and compares
# everything a run leaves: HP.MES, the console transcript (standard error), the standard
# output and the exit code. A change that must not change output (a restructuring, a speed-up)
# is checked with it against the build from before the change:
#   bench/compare_builds.sh OLD_TORVEX NEW_TORVEX [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
old=$(realpath "$1")
new=$(realpath "$2")
size_mib=${3:-8}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each set: the console's encoding, then the options.
option_sets=("sjis" "utf-8" "sjis -K" "sjis -X" "utf-8 -K -X -Hnone" "sjis -A")
status=0
for kind in plain messages mixed; do
  python3 bench/make_logs.py "$kind" "$size_mib" "$work/$kind"
  for set in "${option_sets[@]}"; do
    encoding=${set%% *}
    options=${set#"$encoding"}
    options=${options# }
    for build in old new; do
      run="$work/run-$build"
      rm -rf "$run" && cp -r "$work/$kind" "$run"
      binary=$([ "$build" = old ] && echo "$old" || echo "$new")
      # -A appends to an output that is already there.
      [ "$options" = "-A" ] && printf 'earlier output\r\n' >"$run/HP.MES"
      set +e
      # shellcheck disable=SC2086
      (cd "$run" && SOURCE_DATE_EPOCH=770774400 TORVEX_CONSOLE_ENCODING=$encoding \
        setsid "$binary" $options >stdout 2>console </dev/null)
      echo $? >"$run/exit"
      set -e
    done
    for file in HP.MES console stdout exit; do
      if ! cmp -s "$work/run-old/$file" "$work/run-new/$file"; then
        echo "DIFFERENT: $kind log, $encoding console, options '$options': $file"
        cmp "$work/run-old/$file" "$work/run-new/$file" | head -1 || true
        status=1
      fi
    done
    echo "$kind log, $encoding console, options '$options': $(wc -c <"$work/run-new/HP.MES") bytes of HP.MES," \
      "$(wc -c <"$work/run-new/console") of console, exit $(cat "$work/run-new/exit")"
  done
done
[ $status = 0 ] && echo "same output from both builds"
exit $status
