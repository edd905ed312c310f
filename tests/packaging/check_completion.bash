#!/usr/bin/env bash
# The bash completion of en4, called the way bash calls it on <TAB>.
#   check_completion.bash COMPLETION EN4     (exit 77: bash-completion is missing)
set -u

script=$(realpath "$1")
en4=$(realpath "$2")
export LC_ALL=C
framework=${BASH_COMPLETION:-/usr/share/bash-completion/bash_completion}
if [[ ! -r $framework ]]; then
  echo "bash-completion is not installed ($framework): skipped"
  exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$script"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir exdir other
touch example.en4 exact.txt other/x.en4

failures=0

# complete WORD...: the words of the line, the last one being completed.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _en4 en4 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed 's,/$,,' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# check "LINE" "WANTED": the line ends with the word being completed (an
# empty word after a trailing space); WANTED is the sorted set of answers.
check() {
  local line=$1 want=$2 got
  local -a words
  read -r -a words <<<"$line"
  [[ $line == *' ' ]] && words+=("")
  got=$(complete_words "${words[@]}")
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line<TAB>' gave '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
}

# The options a command's --help lists, sorted.
help_options() {
  "$en4" "$@" --help | sed -n '/^Options:/,/^$/p' | grep -oE -- '(^| |,)--?[a-zA-Z][a-zA-Z-]*' |
    sed 's/^[ ,]//' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

check "en4 " "epub html identify info json odt rtf text trace view"
check "en4 v" "view"
check "en4 identify --files-from ex" "exact.txt example.en4 exdir"
check "en4 t" "text trace"
check "en4 -q " "epub html identify info json odt rtf text trace view"
check "en4 -o exdir " "epub html identify info json odt rtf text trace view"
check "en4 text --fields " "now placeholder"
check "en4 html --fields p" "placeholder"
check "en4 text --via " "en4 revenge"
check "en4 text -o out --sync " "each end"
check "en4 --sync e" "each end"
check "en4 --sync end --manifest m.jsonl " "epub html identify info json odt rtf text trace view"
check "en4 text --encoding CP43" "CP437"
check "en4 text ex" "exact.txt example.en4 exdir"
check "en4 json other/" "other/x.en4"
check "en4 rtf -o e" "exdir"
check "en4 -o exdir info --filter exac" "exact.txt"
check "en4 text --fo" "--force"
check "en4 text --iso" "--isolate"
check "en4 text --timeout " ""
check "en4 --timeout 5 t" "text trace"
check "en4 text --files-from ex" "exact.txt example.en4 exdir"
check "en4 text --shard " ""
check "en4 text --exclude " ""
check "en4 --include '*.en4' t" "text trace"
check "en4 --files-from exact.txt t" "text trace"

# `en4 <command> -<TAB>` offers exactly what `en4 <command> --help` lists.
for cmd in "" text html rtf odt epub trace json info view identify; do
  # shellcheck disable=SC2086 # no command: the options of en4 itself
  check "en4 ${cmd:+$cmd }-" "$(help_options $cmd)"
done

if ((failures > 0)); then
  echo "$failures completion case(s) failed" >&2
  exit 1
fi
echo "completion: all cases gave what was expected"
