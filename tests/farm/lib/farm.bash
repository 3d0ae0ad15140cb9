# A labgrid farm on this machine: boards served from the host (each
# vantrel-board on its pty, one ser2net for each port in front of it, as
# the README's farm layout has it), and labgrid 26's coordinator, exporter
# and clients in the farm's root, on 127.0.0.1. Sourced after common.bash,
# ser2net.bash and root.bash, never run.

FARM_SOURCE=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
FARM_DRIVER=$FARM_SOURCE/contrib/labgrid/vantrel_driver.py
FARM_FLASH_BASE=$((0x10000000))  # tarvo11's flash starts here
FARM_ADDRESS=$((0x10020000))     # and its load address
FARM_BOARDS=()
COORDINATOR_PID=
EXPORTER_PID=

# The exporter, then the coordinator, each by its pid: labgrid's take a few
# seconds over SIGTERM.
farm_stop() {
  local pid
  for pid in $EXPORTER_PID $COORDINATOR_PID; do
    kill -TERM "$pid" 2>/dev/null || continue
    local end=$((SECONDS + 10))
    while alive "$pid" && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  EXPORTER_PID= COORDINATOR_PID=
}
trap 'e2e_status=$?; farm_stop; release_ports; e2e_cleanup "$e2e_status"' EXIT
trap "exit 1" PIPE

# farm_board NAME [vantrel-board options]...: a tarvo11 on a new pty, its
# flash written to NAME.img when it ends, behind a ser2net of its own with
# an RFC 2217 accepter on a free port of 127.0.0.1 (one connection at a
# time: ser2net's default). Sets the board's BOARD_PORT_NAME, BOARD_PTY_NAME,
# BOARD_PID_NAME and SER2NET_PID_NAME (NAME with - as _).
farm_board() {
  local name=$1 var=${1//-/_} pty port pid
  shift
  "$BOARD" --image "$E2E_TMP/$name.img" "$@" tarvo11 >"$E2E_TMP/$name.board.out" 2>"$E2E_TMP/$name.board.err" &
  pid=$!
  wait_until "board $name's pseudo-terminal" test -s "$E2E_TMP/$name.board.out"
  pty=$(head -1 "$E2E_TMP/$name.board.out")
  port=$(free_port)
  {
    echo "%YAML 1.1"
    echo "---"
    ser2net_connection "$var" "telnet(rfc2217),tcp,127.0.0.1,$port" "$pty" 19200
  } >"$E2E_TMP/$name.ser2net.yaml"
  "$SER2NET" -n -u -c "$E2E_TMP/$name.ser2net.yaml" -P "$E2E_TMP/$name.ser2net.pid" \
    </dev/null >>"$E2E_TMP/$name.ser2net.err" 2>&1 &
  printf -v "SER2NET_PID_$var" %s $!
  printf -v "BOARD_PID_$var" %s "$pid"
  printf -v "BOARD_PORT_$var" %s "$port"
  printf -v "BOARD_PTY_$var" %s "$pty"
  FARM_BOARDS+=("$name")
}

# Once every board's ser2net listens.
farm_boards_served() {
  local name var
  for name in "${FARM_BOARDS[@]}"; do
    var=${name//-/_}
    SER2NET_PID=$(eval echo "\$SER2NET_PID_$var")
    wait_until "ser2net of $name to listen" ser2net_listens "$(eval echo "\$BOARD_PORT_$var")"
  done
}

# farm_flash NAME OFFSET LENGTH FILE: ends board NAME (and its ser2net),
# which writes its flash, and puts LENGTH bytes of it from OFFSET (an
# address) in FILE.
farm_flash() {
  local var=${1//-/_} board_pid ser2net_pid
  board_pid=$(eval echo "\$BOARD_PID_$var")
  ser2net_pid=$(eval echo "\$SER2NET_PID_$var")
  kill -TERM "$ser2net_pid" "$board_pid" 2>/dev/null || true
  wait "$ser2net_pid" 2>/dev/null || true
  wait "$board_pid" 2>/dev/null || true
  [ -s "$E2E_TMP/$1.img" ] || fail "board $1 wrote no flash image: $(cat "$E2E_TMP/$1.board.err")"
  dd if="$E2E_TMP/$1.img" of="$4" iflag=skip_bytes,count_bytes skip=$(($2 - FARM_FLASH_BASE)) \
    count="$3" status=none
}

# The exporter's configuration: one group for each board, as the README's
# exporter.yaml has it.
farm_exporter_yaml() {
  local name var
  for name in "${FARM_BOARDS[@]}"; do
    var=${name//-/_}
    echo "$name:"
    echo "  NetworkSerialPort: {host: 127.0.0.1, port: $(eval echo "\$BOARD_PORT_$var"), speed: 19200, protocol: rfc2217}"
  done
}

# farm_start: the coordinator on a free port, and the exporter farm1 with
# every board; sets LG_COORDINATOR (HOST:PORT), COORDINATOR_PID and
# EXPORTER_PID, and waits until the coordinator knows every board.
farm_start() {
  local port
  port=$(free_port)
  export LG_COORDINATOR=127.0.0.1:$port
  farm_run labgrid-coordinator -l "$LG_COORDINATOR" >"$E2E_TMP/coordinator.err" 2>&1 </dev/null &
  COORDINATOR_PID=$!
  wait_until "the coordinator to listen on $port" coordinator_listens "$port"
  farm_exporter_yaml >"$E2E_TMP/exporter.yaml"
  farm_run labgrid-exporter -c "$LG_COORDINATOR" -n farm1 "$E2E_TMP/exporter.yaml" \
    >"$E2E_TMP/exporter.err" 2>&1 </dev/null &
  EXPORTER_PID=$!
  wait_until "the coordinator to know every board" farm_exported
}
coordinator_listens() {
  alive "$COORDINATOR_PID" || fail "the coordinator ended at its start: $(cat "$E2E_TMP/coordinator.err")"
  port_listening "$1"
}
farm_exported() {
  alive "$EXPORTER_PID" || fail "the exporter ended at its start: $(cat "$E2E_TMP/exporter.err")"
  local listed name
  listed=$(farm_client root resources 2>/dev/null) || return 1
  for name in "${FARM_BOARDS[@]}"; do
    grep -qxF "farm1/$name/NetworkSerialPort" <<<"$listed" || return 1
  done
}

# farm_client USER [labgrid-client arguments]...: labgrid-client in the root
# as USER (its uid and name of its own, in the folder USER of the test).
farm_client() {
  local user=$1
  shift
  farm_as "$user" labgrid-client "$@"
}

# farm_as USER COMMAND...: COMMAND in the root as the farm's user USER: a
# uid of its own (root stays root), its home the test's folder USER.
farm_uid() {
  [ "$1" = root ] && { echo 0; return; }
  local n
  n=$(printf %s "$1" | cksum | cut -d' ' -f1)
  echo $((20000 + n % 10000))
}
farm_as() {
  local user=$1 uid
  shift
  uid=$(farm_uid "$user")
  mkdir -p "$E2E_TMP/home/$user"
  chown "$uid:$uid" "$E2E_TMP/home/$user"
  farm_run setpriv --reuid="$uid" --regid="$uid" --clear-groups \
    env USER="$user" LOGNAME="$user" HOME="$E2E_TMP/home/$user" XDG_RUNTIME_DIR="$E2E_TMP/home/$user" \
    LG_COORDINATOR="$LG_COORDINATOR" "$@"
}

# farm_env_yaml PLACE: a client's environment file for the place, as the
# README's env-remote.yaml has it, with this build's tool and driver.
farm_env_yaml() {
  cat <<YAML
targets:
  main:
    resources:
      RemotePlace: {name: $1}
    drivers:
      VantrelDriver: {}
tools:
  vantrel: $VANTREL
imports:
  - $FARM_DRIVER
YAML
}

# farm_place USER PLACE: USER creates PLACE, matches the exporter's board of
# that name to it and acquires it.
farm_place() {
  farm_step "$1" -p "$2" create &&
    farm_step "$1" -p "$2" add-match "farm1/$2/NetworkSerialPort" &&
    farm_step "$1" -p "$2" acquire ||
    fail "$1 could not create and acquire place $2: $(cat "$E2E_TMP/home/$1.places")"
}
# farm_step USER ARGS...: one labgrid-client command of USER's, its output
# kept in USER.places; tried again a few times where the client could not
# reach the coordinator at all (under load one of many clients once did:
# labgrid's client does not try again itself), never where it answered.
farm_step() {
  local user=$1 try out
  shift
  for try in 1 2 3 4 5; do
    if out=$(farm_client "$user" "$@" 2>&1); then
      echo "$out" >>"$E2E_TMP/home/$user.places"
      return 0
    fi
    echo "$out" >>"$E2E_TMP/home/$user.places"
    [[ $out == *"Could not connect to coordinator"* ]] || return 1
    sleep 1
  done
  return 1
}

# farm_pytest USER PLACE TEST IMAGE ADDRESS [VAR=VALUE]...: USER's client
# runs client_burn.py's TEST on PLACE under labgrid's pytest plugin, the
# coordinator named with --lg-coordinator; output in home/USER.pytest.
farm_pytest() {
  local user=$1 place=$2 test=$3 image=$4 address=$5
  shift 5
  mkdir -p "$E2E_TMP/home/$user"
  farm_env_yaml "$place" >"$E2E_TMP/home/$user.env.yaml"
  farm_as "$user" env FARM_IMAGE="$image" FARM_ADDRESS="$address" "$@" \
    python3 -m pytest -p no:cacheprovider -q --lg-env "$E2E_TMP/home/$user.env.yaml" \
    --lg-coordinator "$LG_COORDINATOR" "$FARM_SOURCE/tests/farm/client_burn.py::$test" \
    >"$E2E_TMP/home/$user.pytest" 2>&1
}

# The host name the farm's clients give the coordinator: the root's
# (the host's own, as the root shares its UTS).
farm_host() { hostname; }
