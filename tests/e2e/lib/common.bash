# Shared by the end-to-end tests, bench/run and scripts/demo: the built
# programs, a temporary directory, pty-peer lines, tmux panes as real
# terminals, polling waits and cleanup.
# Sourced, never run: the build turns every tests/e2e/*.sh into a test, so
# this file lives in lib/ and ends in .bash.

E2E_NAME=$(basename "${BASH_SOURCE[1]:-$0}" .sh)
E2E_DEADLINE=${E2E_DEADLINE:-20}  # seconds any one wait may take

fail() {
  echo "FAIL: $E2E_NAME: $*" >&2
  e2e_dump >&2
  exit 1
}

note() { echo "$E2E_NAME: $*"; }

build_dir=${VANTREL_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)/build}
VANTREL=$build_dir/vantrel
PTY_PEER=$build_dir/pty-peer
BOARD=$build_dir/vantrel-board
require_built() {
  [ -x "$1" ] || { echo "FAIL: $E2E_NAME: $1 is not built (VANTREL_BUILD_DIR=$build_dir)" >&2; exit 1; }
}
# pty-peer and the board only where a script starts one: the demo builds just the two programs.
require_built "$VANTREL"

# The tests say which device each port is; whatever the caller's
# environment names must not leak in.
unset DOWNLOAD VANTREL_COM1 VANTREL_COM2 VANTREL_COM3 VANTREL_COM4 TMUX TMUX_PANE

E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-e2e.$E2E_NAME.XXXXXX")
# What vantrel notes about a line between runs stays with this script.
export XDG_RUNTIME_DIR=$E2E_TMP/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
E2E_SOCKET=vantrel-e2e-$E2E_NAME-$$
E2E_TMUX=0       # whether a tmux server of ours runs

# e2e_cleanup [STATUS]: STATUS is the script's, $? when not given.
e2e_cleanup() {
  local status=${1:-$?}
  set +e
  local dir pid
  # A program still running in a pane first, while its terminal is there.
  for dir in "$E2E_TMP"/*/; do
    [ -s "$dir/vantrel.pid" ] && [ ! -e "$dir/done" ] && kill -TERM "$(cat "$dir/vantrel.pid")" 2>/dev/null
  done
  if [ "$E2E_TMUX" = 1 ]; then
    # The server leaves its socket behind.
    local socket_path
    socket_path=$(tm display-message -p '#{socket_path}' 2>/dev/null)
    tm kill-server 2>/dev/null
    [ -n "$socket_path" ] && rm -f "$socket_path"
  fi
  # Only children not yet reaped: a reaped one's pid may be another's now.
  for pid in $(jobs -p); do
    kill -TERM "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  # A failure has shown what it found (e2e_dump); its files stay only when
  # asked for, so that failed runs do not pile up in the temporary folder.
  if [ -n "${E2E_KEEP:-}" ]; then
    echo "$E2E_NAME: files kept in $E2E_TMP" >&2
  else
    rm -rf "$E2E_TMP"
    [ "$status" -eq 0 ] || echo "$E2E_NAME: set E2E_KEEP=1 to keep the files of a failed run" >&2
  fi
  exit "$status"
}
trap e2e_cleanup EXIT
trap 'exit 1' INT TERM HUP

# What a failure shows: every pane's screen and the files the runs left.
e2e_dump() {
  local session f
  if [ "$E2E_TMUX" = 1 ]; then
    for session in $(tm list-sessions -F '#{session_name}' 2>/dev/null); do
      echo "--- screen of $session:"
      tm capture-pane -p -J -S - -t "$session" 2>/dev/null | sed '/^$/d'
    done
  fi
  for f in "$E2E_TMP"/*/*.err "$E2E_TMP"/*/*.out "$E2E_TMP"/*.err; do
    [ -s "$f" ] || continue
    echo "--- $f:"
    cat -v "$f"
  done
}

# wait_until DESCRIPTION COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local what=$1
  shift
  local end=$((SECONDS + E2E_DEADLINE))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "gave up after ${E2E_DEADLINE}s waiting for: $what"
    sleep 0.05
  done
}

alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! kill -0 "$1" 2>/dev/null; }
file_is() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

# start_peer NAME [pty-peer options]: a pty-peer serving a new pseudo-terminal;
# sets PEER_PATH (its slave), PEER_PID and PEER_SETTINGS (where it writes
# the slave's settings when asked). Its output goes to NAME.peer.err.
start_peer() {
  local name=$1
  shift
  local ready=$E2E_TMP/$name.peer.path
  require_built "$PTY_PEER"
  PEER_SETTINGS=$E2E_TMP/$name.peer.settings
  "$PTY_PEER" --ready-file "$ready" --settings-file "$PEER_SETTINGS" "$@" </dev/null >/dev/null \
    2>"$E2E_TMP/$name.peer.err" &
  PEER_PID=$!
  wait_until "pty-peer $name to make its pty" test -s "$ready"
  PEER_PATH=$(cat "$ready")
  [ -c "$PEER_PATH" ] || fail "pty-peer $name printed $PEER_PATH, which is no character device"
}

# The termios settings of a tty, as stty -g gives them. Only while no
# program holds it exclusive: then only root may open it.
tty_settings() { stty -g -F "$1"; }

# The settings of the last peer's slave, as stty -g gives them, read by the
# peer through its own descriptor: this works while the tool holds the
# slave exclusive, for any user.
peer_settings() {
  rm -f "$PEER_SETTINGS"
  kill -USR1 "$PEER_PID"
  wait_until "pty-peer to write the slave's settings" test -s "$PEER_SETTINGS"
  cat "$PEER_SETTINGS"
}

# The speed bits (CBAUD) of settings as stty -g gives them, in hex: 1001
# is B57600, e B19200, f B38400, 1002 B115200.
speed_bits() { printf '%x\n' $((0x$(cut -d: -f3 <<<"$1") & 0x100f)); }

# ---- tmux: a pane is a real terminal with a real keyboard -----------------

require_tmux() {
  command -v tmux >/dev/null ||
    { echo "FAIL: $E2E_NAME: tmux is missing; scripts/install-deps installs it" >&2; exit 1; }
}

tm() { tmux -L "$E2E_SOCKET" -f "$E2E_TMP/tmux.conf" "$@"; }

# pane_start NAME COMMAND...: runs COMMAND in a new tmux session NAME, in the
# directory $E2E_TMP/NAME (the pane's case directory). The pane's shell
# records the console settings before and after, writes the exit status to
# `status`, the program's pid to `vantrel.pid` and `done` at its end.
# The pane stays on screen after its end, for capture-pane.
pane_start() {
  local name=$1
  shift
  local dir=$E2E_TMP/$name
  mkdir -p "$dir"
  if [ "$E2E_TMUX" = 0 ]; then
    require_tmux
    # tmux runs a pane's command through $SHELL, or when that is unset
    # through the account's login shell: nologin for nobody.
    printf 'set -g default-shell /bin/sh\nset -g remain-on-exit on\nset -g history-limit 10000\nset -g status off\n' >"$E2E_TMP/tmux.conf"
  fi
  {
    echo "cd $(printf %q "$dir") || exit 1"
    # A Ctrl-C goes to the whole foreground group; the shell lives on to
    # report the program's status.
    echo "trap : INT"
    echo "stty -g > console.before"
    echo "sh -c 'echo \$\$ > vantrel.pid; exec \"\$@\"' sh $(printf '%q ' "$@")"
    echo "echo \$? > status"
    echo "stty -g > console.after"
    echo ": > done"
  } >"$dir/pane.sh"
  tm new-session -d -s "$name" -x 200 -y 50 "bash --norc --noprofile $dir/pane.sh"
  E2E_TMUX=1
  wait_until "the program of pane $name to start" test -s "$dir/vantrel.pid"
}

pane_pid() { cat "$E2E_TMP/$1/vantrel.pid"; }
pane_tty() { tm display-message -p -t "$1" '#{pane_tty}'; }
screen() { tm capture-pane -p -J -S - -t "$1"; }
# Taken whole first: grep -q leaving early must not fail the pipe.
screen_has() {
  local text
  text=$(screen "$1") || return 1
  grep -qF -- "$2" <<<"$text"
}
send_text() { tm send-keys -t "$1" -l -- "$2"; }
send_key() { tm send-keys -t "$1" "$2"; }

# The console is raw once the program first looks at the keyboard: keys sent
# before that would be echoed by the terminal itself.
console_is_raw() {
  local settings
  settings=$(stty -a -F "$(pane_tty "$1")") || return 1
  grep -qE '(^| )-icanon( |;|$)' <<<"$settings" && grep -qE '(^| )-echo( |;|$)' <<<"$settings"
}
wait_console_raw() { wait_until "the console of pane $1 in raw mode" console_is_raw "$1"; }

wait_screen() { wait_until "\"$2\" on the screen of pane $1" screen_has "$1" "$2"; }
wait_pane_done() { wait_until "the program in pane $1 to end" test -f "$E2E_TMP/$1/done"; }

# After the pane's end: its status and that the console is as it was.
expect_status() {
  local got
  got=$(cat "$E2E_TMP/$1/status")
  [ "$got" = "$2" ] || fail "pane $1: exit status $got, expected $2"
}
expect_console_restored() {
  local dir=$E2E_TMP/$1
  cmp -s "$dir/console.before" "$dir/console.after" ||
    fail "pane $1: console settings not restored: before $(cat "$dir/console.before"), after $(cat "$dir/console.after")"
}
expect_screen() { screen_has "$1" "$2" || fail "pane $1: \"$2\" not on the screen"; }
# A whole line of the screen, trailing blanks aside.
expect_screen_line() {
  local want=$2 text
  want=${want%"${want##*[![:space:]]}"}
  text=$(screen "$1" | sed 's/[[:space:]]*$//')
  grep -qxF -- "$want" <<<"$text" ||
    fail "pane $1: no line \"$2\" on the screen"
}
expect_no_screen() { ! screen_has "$1" "$2" || fail "pane $1: \"$2\" on the screen, expected not"; }

# ---- runs without a terminal ---------------------------------------------

# run_tool NAME COMMAND...: runs COMMAND (stdin /dev/null) to its end, with
# the deadline as a guard against a hang; output in $E2E_TMP/runs/NAME.out
# and .err, status in RUN_STATUS (124: the deadline ended it).
run_tool() {
  local name=$1
  shift
  mkdir -p "$E2E_TMP/runs"
  RUN_NAME=$name
  RUN_STATUS=0
  timeout "$E2E_DEADLINE" "$@" </dev/null >"$E2E_TMP/runs/$name.out" 2>"$E2E_TMP/runs/$name.err" || RUN_STATUS=$?
}
run_err() { cat "$E2E_TMP/runs/$RUN_NAME.err"; }
expect_run_status() {
  [ "$RUN_STATUS" = "$1" ] || fail "$RUN_NAME: exit status $RUN_STATUS, expected $1; stderr: $(run_err)"
}
expect_err_line() {
  grep -qxF -- "$1" "$E2E_TMP/runs/$RUN_NAME.err" || fail "$RUN_NAME: no line \"$1\" on stderr: $(run_err)"
}
expect_err_has() {
  grep -qF -- "$1" "$E2E_TMP/runs/$RUN_NAME.err" || fail "$RUN_NAME: \"$1\" not on stderr: $(run_err)"
}
expect_err_lacks() {
  ! grep -qF -- "$1" "$E2E_TMP/runs/$RUN_NAME.err" || fail "$RUN_NAME: \"$1\" on stderr: $(run_err)"
}

# An ordinary user, for what root is let through (TIOCEXCL): prints the
# command prefix, or nothing when the machine has no way to run as one.
as_nobody() {
  command -v setpriv >/dev/null && id nobody >/dev/null 2>&1 || return 0
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups true 2>/dev/null || return 0
  setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups test -x "$VANTREL" || return 0
  echo "setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups"
}
