#!/usr/bin/env bash
# One vantrel-board tarvo11 for the labgrid tests, behind Debian's ser2net
# as a lab host's exporter serves a board, or on its pty alone:
#   serve_board.bash rfc2217|raw|pty IMAGE [vantrel-board options]...
# Prints the ser2net port on 127.0.0.1 (the pty's path for pty) once it
# can be reached, then serves until its standard input ends or it gets
# SIGTERM; then ends ser2net and the board by their pids, and the board
# writes its flash to IMAGE.
set -euo pipefail
source "$(dirname "$0")/../e2e/lib/common.bash"
source "$(dirname "$0")/../e2e/lib/ser2net.bash"
access=$1
image=$2
shift 2
board=$build_dir/vantrel-board
[ -x "$board" ] || fail "$board is not built"

"$board" --image "$image" "$@" tarvo11 >"$E2E_TMP/board.out" 2>"$E2E_TMP/board.err" &
wait_until "the board's pseudo-terminal" test -s "$E2E_TMP/board.out"
pty=$(head -1 "$E2E_TMP/board.out")

case $access in
  pty)
    echo "$pty"
    ;;
  rfc2217 | raw)
    require_ser2net
    port=$(free_port)
    accepter="tcp,127.0.0.1,$port"
    [ "$access" = rfc2217 ] && accepter="telnet(rfc2217),$accepter"
    {
      echo "%YAML 1.1"
      echo "---"
      # The board takes commands at 19200: so does the port, to begin with.
      ser2net_connection board "$accepter" "$pty" 19200
    } >"$E2E_TMP/ser2net.yaml"
    start_ser2net "$E2E_TMP/ser2net.yaml" "$port"
    echo "$port"
    ;;
  *)
    fail "unknown access $access: rfc2217, raw or pty"
    ;;
esac

# Until the test is done with the board (a signal ends the wait at once);
# common.bash's cleanup then ends every child by its pid and waits for it.
cat <&0 >/dev/null &
wait $!
