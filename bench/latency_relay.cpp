// A USB serial adapter between the tool and a board, as far as its latency
// timer goes: a relay on a new pseudo-terminal that passes the tool's bytes
// to the board's pty at once and holds the board's bytes as an FTDI chip
// does. The chip sends what it holds when its 62-byte buffer fills, or
// else at the next tick of its latency timer, which restarts with every
// packet it sends (a packet of status only when it holds nothing). The
// tool's speed follows it to the board's side, as the adapter's UART would.
//
//   latency-relay --timer-ms N BOARD_PTY
//
// prints the path of its own pty (the adapter's tty) as its first line and
// relays until SIGTERM, SIGINT or SIGHUP. The tool cannot change this
// relay's timer: it shows what low latency is worth.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/pending_output.h"
#include "board/poll_signals.h"
#include "board/pty_server.h"
#include "line/tty/termios2.h"

namespace {

constexpr size_t kPacketPayload = 62;  // 64 bytes a USB packet, two of them status

uint64_t now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1'000'000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "latency-relay: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[1], "--timer-ms") != 0 || std::atoi(argv[2]) < 1)
    return fail("usage: latency-relay --timer-ms N BOARD_PTY");
  const uint64_t timer_us = static_cast<uint64_t>(std::atoi(argv[2])) * 1000u;

  sigset_t during_wait;
  board::catch_during_wait({SIGTERM, SIGINT, SIGHUP}, &during_wait);
  prctl(PR_SET_TIMERSLACK, 1000ul, 0, 0, 0);

  int board_fd = open(argv[3], O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (board_fd < 0) return fail(std::string(argv[3]) + ": " + std::strerror(errno));
  termios t{};
  if (tcgetattr(board_fd, &t) != 0) return fail("tcgetattr: " + std::string(std::strerror(errno)));
  cfmakeraw(&t);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(board_fd, TCSANOW, &t) != 0) return fail("tcsetattr: " + std::string(std::strerror(errno)));

  std::string err;
  auto tool = board::PtyServer::create(&err);
  if (!tool) return fail(err);
  std::printf("%s\n", tool->slave_path().c_str());
  std::fflush(stdout);

  int32_t speed = 0;
  std::string held;        // the board's bytes in the chip
  std::string to_board;    // the tool's bytes on their way to the board
  uint64_t last_packet_us = now_us();
  std::vector<pollfd> fds;
  std::string input;
  char buf[4096];
  while (!board::signal_came(SIGTERM) && !board::signal_came(SIGINT) && !board::signal_came(SIGHUP)) {
    uint64_t now = now_us();
    // The timer's ticks up to now: a packet at each, data if any is held.
    while (now >= last_packet_us + timer_us) {
      last_packet_us += timer_us;
      if (!held.empty()) {
        tool->send(held);
        held.clear();
        last_packet_us = now;
      }
    }

    fds.clear();
    tool->add_waits(&fds, true);
    const size_t board_at = fds.size();
    fds.push_back({board_fd, static_cast<short>(POLLIN | (to_board.empty() ? 0 : POLLOUT)), 0});
    const uint64_t left = last_packet_us + timer_us - now;
    timespec timeout{static_cast<time_t>(left / 1'000'000), static_cast<long>(left % 1'000'000) * 1000};
    if (ppoll(fds.data(), fds.size(), &timeout, &during_wait) < 0) {
      if (errno == EINTR) continue;
      return fail("ppoll: " + std::string(std::strerror(errno)));
    }

    input.clear();
    if (!tool->serve(fds, &input, &err)) return fail(err);
    // The tool's speed first, then its bytes: they go out at that speed.
    int32_t tool_speed = 0;
    if (line::termios2_get_speed(tool->master(), &tool_speed) && tool_speed > 0 && tool_speed != speed) {
      speed = tool_speed;
      line::termios2_set_speed(board_fd, speed);
    }
    to_board += input;
    if (!to_board.empty() && !board::write_pending(board_fd, &to_board, &err)) return fail(err);

    if (fds[board_at].revents & POLLIN) {
      ssize_t n = read(board_fd, buf, sizeof buf);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return fail("read: " + std::string(std::strerror(errno)));
      if (n == 0 && (fds[board_at].revents & POLLHUP)) break;  // the board has gone
      for (ssize_t i = 0; i < n; ++i) {
        held.push_back(buf[i]);
        if (held.size() == kPacketPayload) {
          tool->send(held);
          held.clear();
          last_packet_us = now_us();
        }
      }
    } else if (fds[board_at].revents & (POLLHUP | POLLERR | POLLNVAL)) {
      break;
    }
  }
  close(board_fd);
  return 0;
}
