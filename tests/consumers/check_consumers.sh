#!/usr/bin/env bash
# en4's ODT and EPUB outputs opened by their real consumers.
#   check_consumers.sh libreoffice|epubcheck|hostile EN4 EXAMPLES_DIR MAKE_DOCUMENTS WORK
# libreoffice: LibreOffice (headless, one run over all files) turns the ODT of
#   each example and of 300 builder documents into text, which must hold the
#   paragraphs of `en4 text` (fields as placeholders, line ends normalised),
#   and the examples' ODT into non-empty PDFs.
# epubcheck: each example's EPUB, and a long book in many chapters, passes
#   epubcheck with no error and no warning.
# hostile: damaged documents through odt and epub: each gives exit status 1
#   with a message, or a complete package; no other file is ever left.
set -euo pipefail
mode=$1 en4=$2 examples=$3 make_documents=$4 work=$5
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

case $mode in
libreoffice)
  command -v soffice >/dev/null || { echo "SKIP: soffice is missing (libreoffice-writer-nogui)"; exit 0; }
  mkdir -p "$work/in"
  cp "$examples"/*.en4 "$work/in/"
  "$make_documents" builder 300 "$work/in"
  # The documents straight into the output folders: the inputs are the
  # current folder, which has no name of its own.
  (cd "$work/in" && "$en4" odt -q --fields placeholder -o "$work/odt" .)
  (cd "$work/in" && "$en4" text -q --fields placeholder -o "$work/text" .)
  profile="$work/profile"
  # LibreOffice over many files a run (it stops early on very long lists),
  # with its own profile, away from the user's.
  (cd "$work/odt" && ls ./*.odt | xargs -n 50 soffice --headless "-env:UserInstallation=file://$profile" \
    --convert-to txt:Text --outdir "$work/lo" >"$work/lo.log" 2>&1) ||
    fail "soffice --convert-to txt failed: $(tail -3 "$work/lo.log")"
  count=0
  for odt in "$work"/odt/*.odt; do
    name=$(basename "$odt" .odt)
    count=$((count + 1))
    # LibreOffice writes CRLF line ends, a byte-order mark, and the fields'
    # dates and times as it formats them.
    if ! diff <(sed -e '1s/^\xEF\xBB\xBF//' -e 's/\r$//' \
                    -e 's#[0-9][0-9]/[0-9][0-9]/[0-9][0-9]#[date]#g' \
                    -e 's#[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\( [AP]M\)\{0,1\}#[time]#g' "$work/lo/$name.txt") \
              "$work/text/$name.txt" >"$work/$name.diff"; then
      fail "$name: LibreOffice's text of the ODT differs from en4 text: $(head -5 "$work/$name.diff")"
    fi
  done
  [ "$count" -ge 303 ] || fail "only $count ODT files were made"
  examples_odt=()
  for example in "$examples"/*.en4; do examples_odt+=("$work/odt/$(basename "$example" .en4).odt"); done
  (soffice --headless "-env:UserInstallation=file://$profile" --convert-to pdf \
    --outdir "$work/pdf" "${examples_odt[@]}" >"$work/pdf.log" 2>&1) ||
    fail "soffice --convert-to pdf failed: $(tail -3 "$work/pdf.log")"
  for example in "$examples"/*.en4; do
    pdf="$work/pdf/$(basename "$example" .en4).pdf"
    [ -s "$pdf" ] && head -c 5 "$pdf" | grep -q '%PDF-' || fail "$pdf: no PDF"
  done
  echo "libreoffice: $count ODT files read back as en4 text, examples as PDF"
  ;;
epubcheck)
  if command -v epubcheck >/dev/null && epubcheck --version >/dev/null 2>&1; then
    check=(epubcheck)
  elif [ -f /usr/share/java/epubcheck.jar ]; then
    # Where the kernel runs no jar files, the jar the package installs.
    check=(java -jar /usr/share/java/epubcheck.jar)
  else
    echo "SKIP: epubcheck is missing (Debian package epubcheck)"
    exit 0
  fi
  mkdir -p "$work/in"
  cp "$examples"/*.en4 "$work/in/"
  "$make_documents" long 1 "$work/in"
  "$en4" epub -q -o "$work/epub" "$work"/in/*.en4
  for epub in "$work"/epub/*.epub; do
    "${check[@]}" "$epub" >"$work/check.log" 2>&1 || true
    grep -q "Messages: 0 fatals / 0 errors / 0 warnings" "$work/check.log" ||
      fail "$epub: $(grep -E 'WARNING|ERROR|FATAL|Messages' "$work/check.log" | head -5)"
  done
  echo "epubcheck: every example's EPUB and a long book pass"
  ;;
hostile)
  mkdir -p "$work/in"
  "$make_documents" damaged 0 "$work/in"
  for command in odt epub; do
    for doc in "$work"/in/*.en4; do
      out="$work/$command/$(basename "$doc" .en4).$command"
      mkdir -p "$work/$command"
      status=0
      "$en4" "$command" -q -o "$work/$command" "$doc" 2>"$work/err" || status=$?
      case $status in
      0) unzip -tq "$out" >/dev/null 2>&1 || fail "$out: not a complete package" ;;
      1) grep -q "^en4: " "$work/err" || fail "$doc ($command): exit 1 without a message"
         [ ! -e "$out" ] || fail "$out: left behind by a failed conversion" ;;
      *) fail "$doc ($command): exit status $status: $(head -3 "$work/err")" ;;
      esac
    done
    # Nothing but the packages: no temporary file is ever left.
    stray=$(find "$work/$command" -type f ! -name "*.$command" | head -3)
    [ -z "$stray" ] || fail "files left in $work/$command: $stray"
  done
  echo "hostile: $(ls "$work/in" | wc -l) damaged documents through odt and epub"
  ;;
*)
  echo "usage: check_consumers.sh libreoffice|epubcheck|hostile EN4 EXAMPLES_DIR MAKE_DOCUMENTS WORK" >&2
  exit 2
  ;;
esac

if ((failures > 0)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
