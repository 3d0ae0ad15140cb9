# Shared by the benchmarks: CPU of a process read from the scheduler, and a
# yardstick measured beside it in the same windows. Sourced after
# tests/e2e/lib/common.bash.

BENCH_WINDOWS=${BENCH_WINDOWS:-5}
BENCH_WINDOW_S=${BENCH_WINDOW_S:-2}
SLEEP_LOOP=$build_dir/sleep-loop
# The CPU a measured tool and its yardstick share: the last one.
BENCH_CPU=${BENCH_CPU:-$(($(nproc) - 1))}

# Nanoseconds a process has run on a CPU (the first field of schedstat).
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
# Times a process has gone to sleep and woken again (its voluntary
# context switches).
wakes() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }

# median of the numbers given
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# beside_sleep_loop LABEL PID: the CPU of PID and of a bare loop of 1 ms
# sleeps started beside it, over the same windows; prints both and the
# median of their ratio. A second yardstick runs there too: the same loop
# watching three idle descriptors in epoll, as a waiting tool must, which
# shows what of the ratio is the kernel's price of watching at all.
beside_sleep_loop() {
  local label=$1 pid=$2 yard watch w a0 a1 b0 b1 c0 c1 t0 t1 k0 k1 y0 y1
  [ -x "$SLEEP_LOOP" ] || fail "$SLEEP_LOOP is not built"
  # On the tool's own CPU, so that all meet the same clock speed and the
  # same sleep states.
  local cpu
  cpu=$(awk '{ print $39 }' "/proc/$pid/stat")
  taskset -c "$cpu" "$SLEEP_LOOP" &
  yard=$!
  taskset -c "$cpu" "$SLEEP_LOOP" --watch &
  watch=$!
  sleep 0.5
  local ratios=() watch_ratios=() tool_pct=() yard_pct=() tool_wakes=() yard_wakes=()
  for ((w = 0; w < BENCH_WINDOWS; w++)); do
    t0=$EPOCHREALTIME a0=$(cpu_ns "$pid") b0=$(cpu_ns "$yard") c0=$(cpu_ns "$watch") k0=$(wakes "$pid") y0=$(wakes "$yard")
    sleep "$BENCH_WINDOW_S"
    t1=$EPOCHREALTIME a1=$(cpu_ns "$pid") b1=$(cpu_ns "$yard") c1=$(cpu_ns "$watch") k1=$(wakes "$pid") y1=$(wakes "$yard")
    tool_wakes+=("$(awk -v n=$((k1 - k0)) -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f", n / (t1 - t0) }')")
    yard_wakes+=("$(awk -v n=$((y1 - y0)) -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f", n / (t1 - t0) }')")
    tool_pct+=("$(awk -v c=$((a1 - a0)) -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f", 100 * c / 1e9 / (t1 - t0) }')")
    yard_pct+=("$(awk -v c=$((b1 - b0)) -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f", 100 * c / 1e9 / (t1 - t0) }')")
    ratios+=("$(awk -v a=$((a1 - a0)) -v b=$((b1 - b0)) 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')")
    watch_ratios+=("$(awk -v a=$((c1 - c0)) -v b=$((b1 - b0)) 'BEGIN { printf "%.3f", (b > 0) ? a / b : 0 }')")
  done
  kill "$yard" "$watch" 2>/dev/null
  wait "$yard" "$watch" 2>/dev/null || true
  printf '%s: %.2f%% of one core; a bare 1 ms sleep loop beside it: %.2f%%; ratio %.2f (median of %d windows of %s s: %s)\n' \
    "$label" "$(median "${tool_pct[@]}")" "$(median "${yard_pct[@]}")" "$(median "${ratios[@]}")" \
    "$BENCH_WINDOWS" "$BENCH_WINDOW_S" "${ratios[*]}"
  printf '  the same loop watching three idle descriptors in epoll, beside the bare one: ratio %.2f (%s)\n' \
    "$(median "${watch_ratios[@]}")" "${watch_ratios[*]}"
  printf '  wake-ups: %.1f a second; the bare 1 ms sleep loop beside it: %.1f a second (medians; goal for an idle tool at most 20)\n' \
    "$(median "${tool_wakes[@]}")" "$(median "${yard_wakes[@]}")"
}
