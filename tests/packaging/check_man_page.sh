#!/bin/sh
# The manual page renders with man and documents every command and every
# option that `en4 --help` and `en4 <command> --help` list.
#   check_man_page.sh EN4 PAGE.1.gz      (exit 77: man is not installed)
set -eu

en4=$1
page=$2
if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed (Debian package man-db): skipped"
  exit 77
fi
fail() {
  echo "man page: $*" >&2
  exit 1
}

[ -f "$page" ] || fail "no $page"
gzip -t "$page" || fail "$page is not gzip data"
text=$(mktemp)
trap 'rm -f "$text"' EXIT
# Plain text, no hyphenation or justification, one long line per paragraph.
MANWIDTH=1000 man -l "$page" 2>/dev/null | col -b >"$text" || true
grep -q '^NAME' "$text" || fail "man -l $page shows no NAME section"
grep -Eq '^ +en4 - ' "$text" || fail "the NAME section does not name en4"

commands=$("$en4" --help | sed -n '/^Subcommands:/,/^$/{s/^  \([a-z][a-z0-9-]*\) .*/\1/p}')
for cmd in text html rtf trace json info; do
  echo "$commands" | grep -qx "$cmd" || fail "en4 --help does not list the command $cmd"
done
for cmd in $commands; do
  grep -Eq "^ +$cmd( |\$)" "$text" || fail "the page does not list the command $cmd"
  # Every long option of the command, in the page.
  for option in $("$en4" "$cmd" --help | sed -n '/^Options:/,/^$/p' | grep -o -- '--[a-z][a-z-]*'); do
    grep -q -- "$option" "$text" || fail "the page does not mention $option (en4 $cmd --help)"
  done
done
echo "man page: every command and option is in $page"
