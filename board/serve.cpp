#include "board/serve.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/monitor.h"
#include "board/outputs.h"
#include "board/poll_signals.h"
#include "line/wire.h"

namespace board {
namespace {

constexpr unsigned long kTimerSlackNs = 1'000;
constexpr uint64_t kDtrLookUs = 10'000;  // modem lines give no event to wait for

uint64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

sigset_t during_wait;  // the mask the waits take the stop signals in

bool stop_came() {
  return signal_came(SIGTERM) || signal_came(SIGINT) || signal_came(SIGHUP);
}

}  // namespace

void catch_stop_signals() { catch_during_wait({SIGTERM, SIGINT, SIGHUP}, &during_wait); }

bool serve_board(const BoardConfig& config, ServedLine* served, std::string* err) {
  catch_stop_signals();
  prctl(PR_SET_TIMERSLACK, kTimerSlackNs, 0, 0, 0);

  Monitor monitor(*config.profile, config.faults, keeps_traffic(config));
  const BoardState& state = *monitor.state();
  std::vector<line::SpeedChange> tool_speeds;
  auto look_at_tool = [&](uint64_t now) {
    const int32_t far = served->far_speed();
    if (far > 0) line::change_speed(&tool_speeds, now, far);
  };
  look_at_tool(now_us());
  const bool modelled = !tool_speeds.empty();
  line::WireDirection inbound;  // modelled: the tool's bytes on their way
  line::ByteTimes inbound_times;  // at the board's speed, which the wire does not know
  size_t speeds_followed = 1;   // the board's speed changes the line has taken
  int dtr = served->far_dtr();
  if (dtr == 0) monitor.set_dtr(now_us(), false);  // the level the cable has at the start

  std::vector<pollfd> fds;
  std::string input;
  uint8_t buf[512];
  bool ok = true;
  // A pulled cable (unplug-after) ends the program: its pty hangs up.
  while (ok && !stop_came() && !monitor.unplugged()) {
    uint64_t now = now_us();
    line::WireDirection::InFlight b{};
    while (inbound.pop_due(now, &b)) monitor.receive(b.arrive_us, b.byte, b.baud);
    while (speeds_followed < state.speeds.size() && state.speeds[speeds_followed].from_us <= now)
      ok = served->set_speed(state.speeds[speeds_followed++].baud, err) && ok;
    if (modelled) look_at_tool(now);
    for (size_t n; (n = monitor.take_output(now, modelled ? &tool_speeds : nullptr, buf, sizeof buf)) > 0;)
      served->send(buf, n);
    if (!ok) break;

    uint64_t next = std::min(inbound.next_arrival_us(), monitor.next_output_us());
    if (speeds_followed < state.speeds.size()) next = std::min(next, state.speeds[speeds_followed].from_us);
    if (dtr >= 0) next = std::min(next, now + kDtrLookUs);
    timespec timeout{};
    timespec* wait = nullptr;
    if (next != UINT64_MAX) {
      const uint64_t left = next > now ? next - now : 0;
      timeout.tv_sec = static_cast<time_t>(left / 1'000'000);
      timeout.tv_nsec = static_cast<long>(left % 1'000'000) * 1000;
      wait = &timeout;
    }
    fds.clear();
    served->add_waits(&fds);
    if (ppoll(fds.data(), fds.size(), wait, &during_wait) < 0) {
      if (errno == EINTR) continue;
      *err = std::string("ppoll: ") + std::strerror(errno);
      ok = false;
      break;
    }

    input.clear();
    ok = served->serve(fds, &input, err);
    now = now_us();
    if (!input.empty() && modelled) look_at_tool(now);
    for (unsigned char c : input) {
      if (!modelled) {
        monitor.receive(now, c, monitor.speed_at(now));
        continue;
      }
      // The byte is on the wire from now, or from when the one before is in.
      const int32_t board_baud = monitor.speed_at(inbound.next_start_us(now));
      inbound.put(now, c, line::speed_at(tool_speeds, now), inbound_times.next(board_baud));
    }
    if (dtr >= 0) {
      const int seen = served->far_dtr();
      if (seen >= 0 && seen != dtr) monitor.set_dtr(now, seen == 1);
      dtr = seen;
    }
  }

  const std::vector<std::string> failed = write_outputs(config, state);
  if (!failed.empty()) {
    if (ok) *err = failed.front();
    ok = false;
  }
  return ok;
}

}  // namespace board
