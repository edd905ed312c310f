#!/usr/bin/env bash
# en4 view on a terminal: driven through tmux, the screen read back with
# capture-pane.
#   view_pty.bash EN4 DOCS     (DOCS holds long.en4 and cut.en4)
set -u
en4=$(realpath "$1")
docs=$(realpath "$2")
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 77; }

work=$(mktemp -d)
runs=0
socket="en4-view-$$-0"
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  echo "--- screen:" >&2
  screen >&2
  failures=$((failures + 1))
}

screen() { tmux -L "$socket" capture-pane -p -t view; }
keys() { tmux -L "$socket" send-keys -t view "$@"; }
# wait_for TEXT: until the screen shows TEXT (at most 5 s).
wait_for() {
  for _ in $(seq 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  return 1
}
expect() { wait_for "$1" || fail "$2: '$1' not shown"; }
expect_not() {
  sleep 0.2
  if screen | grep -qF -- "$1"; then fail "$2: '$1' still shown"; fi
}

# start FILE [WIDTH]: en4 view in a terminal 80 (or WIDTH) by 24, in a shell
# that notes the terminal's settings before and after it, and its status
# (the shell itself ignores Ctrl-C). start_piped FILE: the same with FILE
# piped into en4 view -.
start() { start_command "'$en4' view '$1'" "${2:-80}"; }
start_piped() { start_command "cat '$1' | '$en4' view -" 80; }
start_command() {
  tmux -L "$socket" kill-server 2>/dev/null
  runs=$((runs + 1))
  socket="en4-view-$$-$runs"  # a server of its own each time
  tmux -L "$socket" -f /dev/null new-session -d -s view -x "$2" -y 24 \
    "trap '' INT; TERM=xterm; export TERM; stty -g > '$work/before'; $1; echo \$? > '$work/status'; stty -g > '$work/after'; echo VIEW-ENDED; sleep 30"
}
ended() {
  wait_for VIEW-ENDED || { fail "$1: en4 view did not end"; return; }
  cmp -s "$work/before" "$work/after" || fail "$1: the terminal's settings were not restored"
  [[ $(cat "$work/status") == "${2:-0}" ]] || fail "$1: exit status $(cat "$work/status"), not ${2:-0}"
  rm -f "$work/status" "$work/after"
}

# The first screen, then paging down and back, the end and the start.
start "$docs/long.en4"
expect "The Long Document" "first screen"
expect "Paragraph 21 " "first screen"
expect "lines 1-23 " "status line"
keys Space
expect "Paragraph 44 " "Space"
expect_not "The Long Document" "Space"
keys b
expect "The Long Document" "b"
keys G
expect "The last paragraph." "G"
expect "(END)" "G"
keys g
expect "The Long Document" "g"
keys 5 0 %
expect "Paragraph 150 " "50%"
keys : 1 0 0 Enter
expect "Paragraph 98 " ":100"
# Search forward, again, and back.
keys / n e e d l e Enter
expect "Paragraph 250       with bold words and the needle here" "/needle"
keys g / P a r a g r a p h Space 3 0 0 Enter
expect "Paragraph 300 " "/Paragraph 300"
keys ? n e e d l e Enter
expect "the needle here" "?needle"
keys g n
expect "pattern not found" "n after g, searching back"
keys h
expect "next match" "h"
keys x
expect "Paragraph 1 " "back from the help"
# Resize: the lines are laid out again for 40 columns.
tmux -L "$socket" resize-window -t view -x 40 -y 24
expect "Paragraph 1         with bold words" "resized"
keys q
ended "q"

# A document through a pipe: paged all the same, the keys read from the
# terminal.
start_piped "$docs/long.en4"
expect "The Long Document" "piped: first screen"
expect "lines 1-23 " "piped: status line"
keys Space
expect "Paragraph 44 " "piped: Space"
keys G
expect "The last paragraph." "piped: G"
keys q
ended "piped"
start_piped "$docs/cut.en4"
keys G
expect "damaged: the record at offset" "piped: damaged document's status line"
keys q
ended "piped damaged document"

# Ctrl-C also gives the terminal back.
start "$docs/long.en4"
expect "The Long Document" "before Ctrl-C"
keys C-c
ended "Ctrl-C" 130

# A document damaged further in: what was read, and where reading stopped.
start "$docs/cut.en4"
expect "Paragraph 1 " "damaged document"
keys G
expect "damaged: the record at offset" "damaged document's status line"
keys q
ended "damaged document"

# Not a document: the one-line error before anything is drawn.
echo "plain text" > "$work/notes.txt"
start "$work/notes.txt"
expect "notes.txt: not an Enable Word" "not a document"
ended "not a document" 1

# Not a terminal, and TERM=dumb: the lines printed.
out=$("$en4" view "$docs/long.en4" | sed -n 3p)
[[ $out == "Paragraph 1         with bold words" ]] || fail "piped: line 3 is '$out'"
out=$(TERM=dumb script -qec "'$en4' view '$docs/long.en4'" /dev/null | tr -d '\r' | sed -n 1p)
[[ $out == *"The Long Document" ]] || fail "TERM=dumb: line 1 is '$out'"

exit $((failures > 0))
