# Debian's ser2net for the end-to-end tests of the network lines: a
# configuration of accepters on 127.0.0.1, each serving a pty-peer
# pseudo-terminal, on ports picked free at run time; the server started in
# the foreground (-n) as a child of the script and ended by its pid.
# Sourced after common.bash, never run.

SER2NET=${SER2NET:-$(command -v ser2net || echo /usr/sbin/ser2net)}
# The checkout's README, found while the sourcing script has not yet left
# the folder it was started from.
SER2NET_README=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/README.md

# ser2net installed and able to run at all; the tests need nothing more of
# the machine. Missing, it is a setup fault (scripts/install-deps installs
# it); a binary that cannot even start here is noted and the test skipped.
require_ser2net() {
  [ -x "$SER2NET" ] ||
    { echo "FAIL: $E2E_NAME: ser2net is missing; scripts/install-deps installs it" >&2; exit 1; }
  local said
  if ! said=$("$SER2NET" -v 2>&1); then
    note "skipped: ser2net cannot run here: $said"
    exit 0
  fi
}

# Whether anything on this machine has the TCP port (any state, IPv4 or 6).
port_taken() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" 'FNR > 1 && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

port_listening() {
  local hex
  hex=$(printf ':%04X' "$1")
  awk -v p="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == p { found = 1 } END { exit !found }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# A port below the ephemeral range that nothing has, printed. Scripts run
# side by side: each port is reserved with a folder of its own (mkdir is
# atomic) until the script ends; one left by a script that was killed is
# taken back once its owner is gone.
free_port() {
  local port lock tries owner
  for tries in $(seq 200); do
    port=$((20000 + RANDOM % 12000))
    lock=${TMPDIR:-/tmp}/vantrel-e2e-port.$port
    if ! mkdir "$lock" 2>/dev/null; then
      owner=$(cat "$lock/pid" 2>/dev/null || true)
      [ -n "$owner" ] && ! alive "$owner" && rm -rf "$lock" 2>/dev/null
      continue
    fi
    echo $$ >"$lock/pid"
    if port_taken "$port"; then
      rm -rf "$lock"
      continue
    fi
    : >"$E2E_TMP/port.$port"  # for release_ports: this runs in $(...)
    echo "$port"
    return 0
  done
  fail "no free TCP port found"
}
release_ports() {
  local f
  for f in "$E2E_TMP"/port.*; do
    [ -e "$f" ] && rm -rf "${TMPDIR:-/tmp}/vantrel-e2e-port.${f##*.}"
  done
  return 0
}
# Before common.bash's cleanup, which is handed the script's status.
trap 'e2e_status=$?; release_ports; e2e_cleanup "$e2e_status"' EXIT

# ser2net_connection NAME ACCEPTER DEVICE [SPEED]: one connection of the
# YAML configuration, on stdout. The device is opened at SPEED (9600) 8N1,
# modem lines ignored (a pty has none); chardelay off, so that a byte goes
# on at once instead of after the wait for two more characters.
ser2net_connection() {
  cat <<EOF
connection: &$1
    accepter: $2
    enable: on
    options:
      chardelay: false
      mdns: false
    connector: serialdev,$3,${4:-9600}n81,local
EOF
}

# start_ser2net CONFIG PORT...: runs ser2net on CONFIG and waits until it
# listens on every PORT; sets SER2NET_PID. Its output goes to ser2net.err.
start_ser2net() {
  local config=$1
  shift
  # Not holding the keys of a keyed run (start_keyed): their end must reach it.
  if [ -n "${KEYS_FD:-}" ]; then
    "$SER2NET" -n -u -c "$config" -P "$E2E_TMP/ser2net.pid" </dev/null >>"$E2E_TMP/ser2net.err" 2>&1 {KEYS_FD}>&- &
  else
    "$SER2NET" -n -u -c "$config" -P "$E2E_TMP/ser2net.pid" </dev/null >>"$E2E_TMP/ser2net.err" 2>&1 &
  fi
  SER2NET_PID=$!
  local port
  for port in "$@"; do
    wait_until "ser2net to listen on port $port" ser2net_listens "$port"
  done
}
ser2net_listens() {
  alive "$SER2NET_PID" || fail "ser2net ended at its start: $(cat "$E2E_TMP/ser2net.err")"
  port_listening "$1"
}

stop_ser2net() {
  kill -"${1:-TERM}" "$SER2NET_PID" 2>/dev/null || true
  wait "$SER2NET_PID" 2>/dev/null || true
}

# readme_block PATH: the lines of the README's fenced block whose first
# line is the comment "# PATH...", after that comment.
readme_block() {
  awk -v head="# $1" '
    /^```/ { inside = !inside; found = 0; next }
    inside && !found && index($0, head) == 1 { found = 1; next }
    inside && found' "$SER2NET_README"
}

# The ser2net line of the README's ser2net@.service (which starts one
# server for each file of /etc/ser2net/boards/), on stdout; a README
# without one, or one that runs ser2net detached, is a failure.
readme_unit_line() {
  local line
  line=$(readme_block '/etc/systemd/system/ser2net@.service' | sed -n 's/^ExecStart=//p' | head -1)
  [[ $line == /usr/sbin/ser2net\ * ]] || fail "the README shows no ExecStart=/usr/sbin/ser2net ... in its ser2net@.service"
  [[ " $line " == *" -n "* ]] || fail "the README's ser2net@.service runs ser2net detached (no -n): $line"
  echo "$line"
}
# unit_server LINE NAME DIR: the unit's LINE for instance NAME as this
# machine runs it, its boards/ and pid file under DIR: the words after the
# program, one a line, for `mapfile`.
unit_server() {
  local line=${1//%i/$2}
  line=${line//\/etc\/ser2net\/boards\//$3/boards/}
  line=${line//\/run\//$3/}
  local argv
  read -ra argv <<<"${line#/usr/sbin/ser2net }"
  printf '%s\n' "${argv[@]}"
}

# run_with_input NAME INPUT COMMAND...: as run_tool, with the file INPUT as
# standard input (the keys of terminal mode).
run_with_input() {
  local name=$1 input=$2
  shift 2
  mkdir -p "$E2E_TMP/runs"
  RUN_NAME=$name
  RUN_STATUS=0
  timeout "$E2E_DEADLINE" "$@" <"$input" >"$E2E_TMP/runs/$name.out" 2>"$E2E_TMP/runs/$name.err" || RUN_STATUS=$?
}

# start_keyed NAME COMMAND...: runs COMMAND in the background with a pipe
# as its standard input, which the script writes with send_keys and ends
# with end_keys (the end of input ends terminal mode); output in
# $E2E_TMP/runs/NAME.out and .err. Sets TOOL_PID and RUN_NAME.
start_keyed() {
  local name=$1
  shift
  mkdir -p "$E2E_TMP/runs"
  RUN_NAME=$name
  local fifo=$E2E_TMP/runs/$name.keys
  rm -f "$fifo"
  mkfifo "$fifo"
  "$@" <"$fifo" >"$E2E_TMP/runs/$name.out" 2>"$E2E_TMP/runs/$name.err" &
  TOOL_PID=$!
  exec {KEYS_FD}>"$fifo"
}
send_keys() { printf '%b' "$1" >&"$KEYS_FD"; }
end_keys() { exec {KEYS_FD}>&-; }
# Waits for the background run to end; its status in RUN_STATUS.
wait_tool() {
  wait_until "$RUN_NAME to end" dead "$TOOL_PID"
  RUN_STATUS=0
  wait "$TOOL_PID" || RUN_STATUS=$?
}
run_err_has_bytes() { [[ $(hex_of "$E2E_TMP/runs/$RUN_NAME.err") == *"$(hex_of "$1")"* ]]; }

# A file's bytes as " 70 69 ff ...", for finding one run of bytes in another
# (a shell variable cannot hold a NUL).
hex_of() { od -An -tx1 -v "$1" | tr -s ' \n' '  '; }

# The speed a tty runs at, as stty reads it.
tty_speed() { stty -F "$1" speed; }

# echo_peers_behind_ser2net: an echoing pty-peer for a raw and for an RFC
# 2217 accepter (one each: ser2net takes a while to let a device go), each
# recording what it gets in $E2E_TMP/KIND.rec, on free ports; sets raw_pty,
# rfc2217_pty, raw_port and rfc2217_port and writes $E2E_TMP/ser2net.yaml.
# ser2net itself is for the script to start.
echo_peers_behind_ser2net() {
  start_peer raw --echo --record "$E2E_TMP/raw.rec"
  raw_pty=$PEER_PATH
  start_peer rfc2217 --echo --record "$E2E_TMP/rfc2217.rec"
  rfc2217_pty=$PEER_PATH
  raw_port=$(free_port)
  rfc2217_port=$(free_port)
  {
    echo "%YAML 1.1"
    echo "---"
    ser2net_connection raw "tcp,127.0.0.1,$raw_port" "$raw_pty"
    ser2net_connection rfc2217 "telnet(rfc2217),tcp,127.0.0.1,$rfc2217_port" "$rfc2217_pty"
  } >"$E2E_TMP/ser2net.yaml"
}
