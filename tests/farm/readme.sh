#!/usr/bin/env bash
# The README's labgrid farm, as written, on labgrid 26: its exporter.yaml,
# env-remote.yaml and test_flash.py, its services block started (the
# coordinator, then the exporter) and its client block run as a user, each
# command to its status, in the farm's Debian 13 root; the board then holds
# rom.bin where test_flash.py and bootstrap burnt it. What the README names
# that only a farm has is put in for it: coordinator:20408 and
# 0.0.0.0:20408 become a free port of 127.0.0.1, farm1:3003 a ser2net port
# of 127.0.0.1 in front of a vantrel-board tarvo11, the installed driver
# the checkout's, and vantrel on PATH this build's.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/../e2e/lib/ser2net.bash"
source "$(dirname "$0")/lib/root.bash"
source "$(dirname "$0")/lib/farm.bash"
require_built "$BOARD"
require_ser2net
E2E_DEADLINE=120
readme=$FARM_SOURCE/README.md
services_mark='<!-- not run: the farm'"'"'s services; tests/farm/readme.sh starts them in a labgrid 26 farm -->'
client_mark='<!-- not run: tests/farm/readme.sh runs it in a labgrid 26 farm -->'

# The body of the block whose first line is "# NAME" (an exporter's file:
# "## NAME") and a blank, a colon or its end.
named_block() {
  awk -v name="$1" '
    /^```/ { if (inside) { inside = 0; if (found) exit; next } inside = 1; first = 1; next }
    inside && first {
      first = 0; line = $0; sub(/^##? /, "", line)
      if (line == name || index(line, name " ") == 1 || index(line, name ":") == 1) found = 1
    }
    inside && found { print }' "$readme"
}
# The commands of the ```sh block right under the mark, one a line.
marked_commands() {
  awk -v mark="$1" '
    $0 == mark { next_one = 1; next }
    next_one && /^```sh$/ { inside = 1; next_one = 0; next }
    inside && /^```/ { exit }
    inside && !/^[ \t]*(#.*)?$/ { print }
    !inside && NF { next_one = 0 }' "$readme"
}

dir=$E2E_TMP/home/reader
mkdir -p "$dir"
for file in exporter.yaml env-remote.yaml test_flash.py; do
  named_block "$file" >"$dir/$file"
  [ -s "$dir/$file" ] || fail "the README shows no $file"
done
mapfile -t services < <(marked_commands "$services_mark")
mapfile -t commands < <(marked_commands "$client_mark")
[ ${#services[@]} -gt 0 ] || fail "the README has no block of the farm's services under: $services_mark"
[ ${#commands[@]} -gt 0 ] || fail "the README has no farm client block under: $client_mark"

chmod 755 "$E2E_TMP"
farm_root
farm_board board3
farm_boards_served
cport=$(free_port)
export LG_COORDINATOR=127.0.0.1:$cport  # for farm_exported's own look
stand_in() {
  sed -e "s/0\.0\.0\.0:20408/127.0.0.1:$cport/g" -e "s/coordinator:20408/127.0.0.1:$cport/g" \
    -e "s/host: farm1, port: 3003/host: 127.0.0.1, port: $BOARD_PORT_board3/g" \
    -e "s|/usr/local/share/vantrel/labgrid/vantrel_driver.py|$FARM_DRIVER|g"
}
for file in exporter.yaml env-remote.yaml; do
  stand_in <"$dir/$file" >"$dir/$file.new"
  mv "$dir/$file.new" "$dir/$file"
done
grep -q "port: $BOARD_PORT_board3" "$dir/exporter.yaml" ||
  fail "the README's exporter.yaml does not serve farm1:3003 as its ser2net does: $(cat "$dir/exporter.yaml")"
head -c 2000 /dev/urandom >"$dir/rom.bin"
chown -R "$(farm_uid reader):$(farm_uid reader)" "$dir"

# Each service in the background as the README has it, in the folder of
# its files; the next once it has taken its place.
for line in "${services[@]}"; do
  command=$(stand_in <<<"${line%%#*}")
  command=${command%"${command##*[![:space:]]}"}
  [[ $command == *'&' ]] || fail "the README's service \"$line\" does not run in the background"
  read -r -a words <<<"${command%&}"
  case ${words[0]} in
    labgrid-coordinator)
      farm_run env -C "$dir" "${words[@]}" >"$E2E_TMP/coordinator.err" 2>&1 </dev/null &
      COORDINATOR_PID=$!
      wait_until "the README's coordinator to listen on $cport" coordinator_listens "$cport"
      ;;
    labgrid-exporter)
      farm_run env -C "$dir" "${words[@]}" >"$E2E_TMP/exporter.err" 2>&1 </dev/null &
      EXPORTER_PID=$!
      wait_until "the README's exporter to export board3" farm_exported
      ;;
    *) fail "the README's service \"$line\" is none the farm test knows" ;;
  esac
done
[ -n "$COORDINATOR_PID" ] && [ -n "$EXPORTER_PID" ] || fail "the README's services lack the coordinator or the exporter"

# The client block, a command a line, each to the status its comment asks
# for (0 unless "status N"), as tests/readme_commands.sh runs the others.
script=""
for line in "${commands[@]}"; do
  want=0
  [[ ${line#*#} =~ status\ ([0-9]+) ]] && [[ $line == *'#'* ]] && want=${BASH_REMATCH[1]}
  script+="$(stand_in <<<"$line")"$'\n'
  script+="s=\$?; [ \$s = $want ] || { echo \"\$s, expected $want: $(printf %q "$line")\" >&3; exit 99; }"$'\n'
done
printf '%s' "$script" >"$dir/script.sh"
status=0
farm_as reader env -C "$dir" PATH="$build_dir:/usr/bin:/bin" VANTREL_QUICK=1 \
  bash "$dir/script.sh" >"$E2E_TMP/reader.out" 2>"$E2E_TMP/reader.err" 3>"$E2E_TMP/reader.failed" || status=$?
[ "$status" = 0 ] || fail "the README's farm client block ended with status $status: $(cat "$E2E_TMP/reader.failed")
--- its output:
$(tail -c 3000 "$E2E_TMP/reader.out")
--- its errors:
$(tail -c 3000 "$E2E_TMP/reader.err")"

# test_flash.py's first burn, at its address, and the load address's last.
for address in 0x1008FE00 "$FARM_ADDRESS"; do
  farm_flash board3 $((address)) 2000 "$E2E_TMP/board3.$address.flash"
  cmp -s "$dir/rom.bin" "$E2E_TMP/board3.$address.flash" || fail "the board's flash at $address is not rom.bin"
done
for line in "${services[@]}" "${commands[@]}"; do note "run: $line"; done
note "ok: the README's labgrid farm, as written, on labgrid 26"
