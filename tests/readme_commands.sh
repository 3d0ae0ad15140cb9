#!/usr/bin/env bash
# Runs the commands the README shows, so that they cannot drift from the
# tool. The marking, also told at the top of the README:
#   - every ```sh block is run, as one script: one command a line (a line
#     ending in "\" goes on on the next), each of which must end with
#     status 0, or with N where its comment says "status N";
#   - a ```sh block right under <!-- not run: REASON --> is shown, not run
#     (make test itself, commands that need root or a real adapter);
#   - every other block says what it is (```text, ```yaml, ...); a block
#     with no word after its fence is an error, so that no command slips by
#     unmarked.
# Each block runs in a folder of its own holding rom.bin (2000 bytes, one
# block), with vantrel and vantrel-board of this build first on PATH and
# com1 to com4 wired to sim://tarvo11?time=virtual. What a block names
# that only hardware has is put in for it: a serial device (/dev/ttyUSB0,
# /dev/serial/by-id/...) becomes the pseudo-terminal of a vantrel-board
# tarvo11, and HOST:PORT of socket:// or rfc2217:// a port of 127.0.0.1
# where Debian's ser2net serves another one.
# A section is named by its heading, lower case, a "_" for each run of
# other characters ("Quick exchanges": quick_exchanges). The build makes
# a test of each section that has commands, so that they run side by side.
#   usage: tests/readme_commands.sh [--section NAME] [README]
#          tests/readme_commands.sh --sections [README]   the sections with commands
set -euo pipefail
only=
case ${1:-} in
  --section) only=${2:?--section takes a name}; shift 2 ;;
  --sections) only=--sections; shift ;;
esac
readme=${1:-$(cd "$(dirname "$0")/.." && pwd)/README.md}

# The README's blocks, one record a line: "run LINE SECTION" opens a block
# to run, "cmd LINE COMMAND" is one of its commands, "end" closes it; "skip
# LINE REASON" is a block shown only, "error LINE WHY" a block left
# unmarked. Fields are separated by tabs.
blocks() {
  awk '
    BEGIN { section = "top" }
    !inside && /^#+ / {
      section = tolower($0); sub(/^#+ +/, "", section)
      gsub(/[^a-z0-9]+/, "_", section); gsub(/^_+|_+$/, "", section)
      next
    }
    /^```/ {
      if (!inside) {
        inside = 1; info = substr($0, 4); gsub(/[ \t].*/, "", info)
        if (info == "") print "error\t" NR "\ta block with no word after its fence: mark it sh to run it, or text, yaml..."
        else if (info == "sh" && skipped != "") { print "skip\t" NR "\t" skipped; info = "shown" }
        else if (info == "sh") print "run\t" NR "\t" section
        skipped = ""; cmd = ""
        next
      }
      if (info == "sh") print "end"
      inside = 0; next
    }
    inside && info == "sh" {
      if (cmd == "") start = NR
      if ($0 ~ /\\$/) { cmd = cmd substr($0, 1, length($0) - 1) " "; next }
      cmd = cmd $0
      if (cmd !~ /^[ \t]*(#.*)?$/) print "cmd\t" start "\t" cmd
      cmd = ""
      next
    }
    !inside && /^<!-- not run: .* -->$/ { skipped = $0; sub(/^<!-- not run: /, "", skipped); sub(/ -->$/, "", skipped); next }
    !inside && NF { skipped = "" }
  ' "$readme"
}

# The sections whose blocks have commands to run, each once, in order.
if [ "$only" = --sections ]; then
  listed=" "
  while IFS=$'\t' read -r kind line text; do
    case $kind in
      run) section=$text ;;
      cmd) [[ $listed == *" $section "* ]] || { echo "$section"; listed+="$section "; } ;;
    esac
  done < <(blocks)
  exit 0
fi

source "$(dirname "$0")/e2e/lib/common.bash"
source "$(dirname "$0")/e2e/lib/ser2net.bash"
BOARD=$build_dir/vantrel-board
require_built "$BOARD"
E2E_DEADLINE=120

# The status a command's comment asks for: "status N", else 0.
wanted_status() {
  local comment
  comment=$(sed -n 's/.*[[:space:]]#[[:space:]]\(.*\)$/\1/p' <<<"$1")
  if [[ $comment =~ status\ ([0-9]+) ]]; then echo "${BASH_REMATCH[1]}"; else echo 0; fi
}

# start_board NAME: a tarvo11 on a new pty; sets BOARD_PTY.
start_board() {
  "$BOARD" tarvo11 >"$E2E_TMP/$1.board.out" 2>"$E2E_TMP/$1.board.err" &
  wait_until "board $1's pseudo-terminal" test -s "$E2E_TMP/$1.board.out"
  BOARD_PTY=$(head -1 "$E2E_TMP/$1.board.out")
}

# stand_ins N SCRIPT: SCRIPT with the hardware it names put in for it, in
# STAND_IN; the boards and the ser2net behind it started.
device_re='(/dev/tty(S|USB|ACM|AMA)[0-9]+|/dev/serial/by-(id|path)/[^[:space:]'"'"'"]+)'
server_re='(socket|rfc2217)://([A-Za-z][A-Za-z0-9.-]*):([0-9]+)'
stand_ins() {
  local n=$1 text=$2 path address scheme port k=0 yaml=$E2E_TMP/block$n.ser2net.yaml ports=()
  while [[ $text =~ $device_re ]]; do
    path=${BASH_REMATCH[1]}
    start_board "block$n.$((k += 1))"
    text=${text//"$path"/"$BOARD_PTY"}
  done
  while [[ $text =~ $server_re ]]; do
    address=${BASH_REMATCH[0]} scheme=${BASH_REMATCH[1]}
    start_board "block$n.$((k += 1))"
    port=$(free_port)
    ports+=("$port")
    [ -s "$yaml" ] || printf '%%YAML 1.1\n---\n' >"$yaml"
    if [ "$scheme" = rfc2217 ]; then
      ser2net_connection "c$k" "telnet(rfc2217),tcp,127.0.0.1,$port" "$BOARD_PTY" 19200 >>"$yaml"
    else
      ser2net_connection "c$k" "tcp,127.0.0.1,$port" "$BOARD_PTY" 19200 >>"$yaml"
    fi
    text=${text//"$address"/"$scheme://127.0.0.1:$port"}
  done
  if [ ${#ports[@]} -gt 0 ]; then
    require_ser2net
    start_ser2net "$yaml" "${ports[@]}"
  fi
  STAND_IN=$text
}

# run_block N LINE: runs the commands gathered in cmds[] and lines[].
run_block() {
  local n=$1 line=$2 dir=$E2E_TMP/block$n i script="" want text status
  mkdir -p "$dir"
  head -c 2000 /dev/urandom >"$dir/rom.bin"
  # Each command, then the check of its status; a status that is not the
  # one wanted ends the script with 99 after saying so on fd 3.
  for i in "${!cmds[@]}"; do
    want=$(wanted_status "${cmds[$i]}")
    script+="${cmds[$i]}"$'\n'
    script+="s=\$?; [ \$s = $want ] || { echo \"${lines[$i]} \$s $want\" >&3; exit 99; }"$'\n'
  done
  stand_ins "$n" "$script"
  printf '%s' "$STAND_IN" >"$dir/script.sh"
  status=0
  (
    cd "$dir"
    export PATH="$build_dir:$PATH"
    for unit in 1 2 3 4; do export "VANTREL_COM$unit=sim://tarvo11?time=virtual"; done
    timeout "$E2E_DEADLINE" bash "$dir/script.sh" </dev/null >"$dir/out" 2>"$dir/err" 3>"$dir/failed"
  ) || status=$?
  if [ "$status" != 0 ]; then
    local at=$line got=$status expected=0 what="the block"
    if [ -s "$dir/failed" ]; then
      read -r at got expected <"$dir/failed"
      for i in "${!lines[@]}"; do [ "${lines[$i]}" = "$at" ] && what="\"${cmds[$i]}\""; done
    fi
    fail "README.md line $at: $what ended with status $got, expected $expected (as run: $dir/script.sh)
--- its standard output:
$(tail -c 3000 "$dir/out")
--- its standard error:
$(tail -c 3000 "$dir/err" | cat -v)"
  fi
  for i in "${!cmds[@]}"; do note "line ${lines[$i]}: ${cmds[$i]}"; done
  # The block's stand-ins end before the next block's start.
  [ -z "${SER2NET_PID:-}" ] || stop_ser2net
  SER2NET_PID=
  local pid
  for pid in $(jobs -p); do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# Every part checks the whole README's marking; it runs its own blocks.
ran=0 shown=0 n=0 block_line=0 section= cmds=() lines=()
while IFS=$'\t' read -r kind line text; do
  case $kind in
    error) fail "README.md line $line: $text" ;;
    skip)
      [ -n "$only" ] || note "line $line: shown, not run ($text)"
      shown=$((shown + 1))
      ;;
    run) block_line=$line section=$text cmds=() lines=() ;;
    cmd) cmds+=("$text") lines+=("$line") ;;
    end)
      n=$((n + 1))
      [ -z "$only" ] || [ "$section" = "$only" ] || continue
      [ ${#cmds[@]} = 0 ] || run_block "$n" "$block_line"
      ran=$((ran + ${#cmds[@]}))
      ;;
  esac
done < <(blocks)
if [ -n "$only" ]; then
  [ "$ran" -gt 0 ] || fail "README.md has no command to run under a heading named $only (the build lists the sections when it is configured: configure it again)"
  note "ok: $ran commands of section $only run"
else
  [ "$ran" -gt 0 ] || fail "README.md has no command to run: no \`\`\`sh block"
  note "ok: $ran commands run, $shown blocks shown only"
fi
