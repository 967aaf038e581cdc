#!/usr/bin/env bash
# Makes doc/terminal.svg, the picture of a terminal after torvex has converted the shipped
# example: builds the release torvex, runs it on a copy of examples/ in a detached tmux pane
# of 80x25 on a tmux server of its own, waits for the run to end, lets the pane's shell show
# the exit code as `echo $?` would, captures the pane with its escape sequences and draws it
# with doc/terminal_svg.py. Needs cmake, a C++ compiler, tmux and python3; run it again
# whenever the console output changes.
# Usage: doc/make_terminal_svg.sh [output.svg]   (default doc/terminal.svg)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-doc/terminal.svg}

for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install $tool)" >&2; exit 2; }
done

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target torvex >/dev/null
torvex=$PWD/build/release/torvex

scratch=$(mktemp -d)
socket=torvex-doc-$$
# The server starts with this environment alone, so nothing of the caller's (a drive map, a
# locale, another tmux) reaches the run; the pane gets the rest through -e.
tmux_() { env -i PATH="$PATH" LANG=C.UTF-8 tmux -u -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
cp examples/* "$scratch/"

# What the pane runs: torvex, then what a shell shows for `echo $?`, and a prompt. The pane
# title is set last: it travels through the terminal behind everything else, so once tmux
# shows it, the pane holds the whole run.
ended=torvex-doc-ended
pane_script='"$0"; status=$?; printf "\$ echo \$?\n%s\n\$ " "$status"; '
pane_script+="printf '\\033]2;$ended\\007'; exec sleep 600"

# The status line is off before the session exists, so torvex finds the whole 80x25.
tmux_ start-server \; set-option -g status off \; \
  new-session -d -s doc -x 80 -y 25 -c "$scratch" \
  -e LANG=C.UTF-8 -e TORVEX_CONSOLE_ENCODING=utf-8 -e SOURCE_DATE_EPOCH=770774400 \
  /bin/sh -c "$pane_script" "$torvex"

for _ in $(seq 300); do
  [ "$(tmux_ display-message -p -t doc '#{pane_title}')" = "$ended" ] && break
  sleep 0.1
done
if [ "$(tmux_ display-message -p -t doc '#{pane_title}')" != "$ended" ]; then
  echo "the run did not end within 30 seconds" >&2
  exit 1
fi

capture=$scratch/capture.txt
tmux_ capture-pane -p -e -t doc >"$capture"
read -r shown column row < <(tmux_ display-message -p -t doc '#{cursor_flag} #{cursor_x} #{cursor_y}')
cursor=()
[ "$shown" = 1 ] && cursor=(--cursor "$column,$row")
python3 doc/terminal_svg.py --columns 80 --rows 25 "${cursor[@]}" \
  --title "torvex after converting examples/HP.LOG, on a terminal of 80x25" <"$capture" >"$out"
echo "wrote $out"
