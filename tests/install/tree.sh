#!/usr/bin/env bash
# cmake --install below a DESTDIR, as a packager runs it: the two programs,
# their man pages and the bash completions, and they work from there. The
# man pages have their sections, say every switch of the usage text with its
# words, every variable, board and fault the programs know, and man
# --warnings finds nothing in them; the completions complete.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/lib.bash"
command -v man >/dev/null || fail "man is missing; scripts/install-deps installs man-db"

root=$E2E_TMP/root
DESTDIR=$root cmake --install "$build_dir" --prefix /usr/local >"$E2E_TMP/install.out" 2>&1 ||
  fail "cmake --install failed: $(cat "$E2E_TMP/install.out")"
expect_tree "$root" /usr/local
bin=$root/usr/local/bin
expect_installed_works "$bin"

# ---- the man pages --------------------------------------------------------

man1=$root/usr/local/share/man/man1
# render PAGE: the page as a reader sees it, one line, blanks squeezed.
render() {
  local warnings=$E2E_TMP/$(basename "$1").warnings
  LC_ALL=C MANWIDTH=80 man --warnings -l "$1" 2>"$warnings" | tr -s ' \n' '  '
  [ ! -s "$warnings" ] || fail "man --warnings on $(basename "$1"): $(cat "$warnings")"
}
# section PAGE NAME: the source of one section of PAGE.
section() { zcat "$1" | awk -v name="$2" '/^\.SH / { on = ($0 == ".SH " name || $0 == ".SH \"" name "\"") ; next } on'; }
expect_sections() {
  local page=$1 s
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT "EXIT STATUS" FILES EXAMPLES; do
    zcat "$page" | grep -qxE "\.SH (\"$s\"|$s)" || fail "$(basename "$page") has no section $s"
  done
}
# expect_says TEXT WHAT...: each WHAT, blanks squeezed, is in TEXT.
expect_says() {
  local text=$1 page=$2 what
  shift 2
  for what in "$@"; do
    what=$(tr -s ' ' <<<"$what")
    grep -qF -- "$what" <<<"$text" ||
      fail "$page does not say \"$what\": man/$page follows the usage text and --help; add it there"
  done
}

page=$man1/vantrel.1.gz
expect_sections "$page"
text=$(render "$page")
grep -qF "vantrel $VERSION" <<<"$text" || fail "vantrel(1) does not carry the version $VERSION"
# Every switch of the usage text, long form and words.
usage=$("$bin/vantrel" '-?') || true
mapfile -t switch_lines < <(sed -n '/^Switches:/,/^Environment:/p' <<<"$usage" | sed '$d')
[ "${#switch_lines[@]}" = 10 ] || fail "the usage text lists ${#switch_lines[@]} switches, not 10"
# The usage text's columns: the switches in the first 27, then their words.
switch_names() { cut -c1-27 <<<"$1" | grep -oE -- '-[?a-z-]+'; }
for line in "${switch_lines[@]}"; do
  words=${line:27}
  names=$(switch_names "$line")
  [ -n "$names" ] || fail "no switch in the usage line \"$line\""
  for name in $names; do expect_says "$text" vantrel.1 "$name"; done
  expect_says "$text" vantrel.1 "$words"
done
env_text=$(section "$page" ENVIRONMENT)
for var in DOWNLOAD VANTREL_COM1 VANTREL_COM2 VANTREL_COM3 VANTREL_COM4 VANTREL_QUICK POSIXLY_CORRECT; do
  grep -qF -- "$var" <<<"$env_text" || fail "vantrel(1) says nothing of $var under ENVIRONMENT"
done
expect_says "$text" vantrel.1 --version "an exchange ends as soon as the monitor has plainly finished answering instead of after a quiet second; the faithful mode is the default"

page=$man1/vantrel-board.1.gz
expect_sections "$page"
text=$(render "$page")
help=$("$bin/vantrel-board" --help)
listed() { awk -v heading="$1" '/^[^ ]/ { on = ($0 == heading); next } on && NF { print $1 }' <<<"$help"; }
boards=$(listed Boards:)
faults=$(listed Faults:)
[ -n "$boards" ] && [ -n "$faults" ] || fail "vantrel-board --help lists no boards or no faults"
for name in $boards $faults --device --image --trace --fault --help; do
  expect_says "$text" vantrel-board.1 "${name//=N/=n}"
done

# ---- the completions ------------------------------------------------------

completions=$root/usr/local/share/bash-completion/completions
mkdir -p "$E2E_TMP/files"
: >"$E2E_TMP/files/rom.bin"
: >"$E2E_TMP/files/rom.srec"
# complete COMMAND WORD...: what TAB offers after the words, the last one
# being the word under the cursor, one a line.
complete_words() {
  local program=$1
  shift
  (cd "$E2E_TMP/files" && bash --norc --noprofile -c '
    source "$1/vantrel"; source "$1/vantrel-board"
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    case $1 in *vantrel-board) _vantrel_board ;; *) _vantrel ;; esac
    printf "%s\n" "${COMPREPLY[@]}"' sh "$completions" "$program" "$@")
}
expect_completion() {
  local want=$1 got
  shift
  got=$(complete_words "$@" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "TAB after \"$*\" offers \"$got\", expected \"$want\""
}
all_switches=$(for line in "${switch_lines[@]}"; do switch_names "$line"; done)
# -help is a long name that the usage text shows as -?.
want=$(printf '%s\n' $all_switches -help --version | LC_ALL=C sort | tr '\n' ' ')
got=$(complete_words vantrel - | LC_ALL=C sort | tr '\n' ' ')
[ "$got" = "$want" ] || fail "TAB after - offers \"$got\", expected the usage text's \"$want\""
expect_completion "--verbose --version " vantrel --ver
expect_completion "-test-console " vantrel -te
expect_completion "rom.bin rom.srec " vantrel -v ro
expect_completion "com1 com2 com3 com4 " vantrel -d com
expect_completion "com2 " vantrel -device com2
expect_completion "-device=com3 " vantrel -device=com3
expect_completion "com4 " vantrel -device = com4
expect_completion "$E2E_TMP/files/rom.bin " vantrel -d "$E2E_TMP/files/rom.b"
# Serial devices after -d: each one offered is there, none is a virtual console.
while read -r line; do
  case $line in
    com[1-4]) ;;
    /dev/serial/by-id/* | /dev/tty[!0-9]*) [ -e "$line" ] || fail "TAB after -d offers $line, which is not there" ;;
    *) fail "TAB after -d offers \"$line\"" ;;
  esac
done < <(complete_words vantrel -d "")
for tty in /dev/serial/by-id/* /dev/ttyS0 /dev/ttyUSB0 /dev/ttyACM0; do
  [ -e "$tty" ] || continue
  grep -qxF "$tty" < <(complete_words vantrel -d "") || fail "TAB after -d does not offer $tty"
done
board=$bin/vantrel-board
expect_completion "$(printf '%s ' $boards)" "$board" ""
expect_completion "--fault " "$board" --fa
want=$(printf '%s ' $(sed 's/=.*/=/' <<<"$faults"))
expect_completion "$want" "$board" --fault ""
expect_completion "flip-bit= flaky= flood= " "$board" --fault fl
expect_completion "rom.bin rom.srec " "$board" --image ro
note "ok"
