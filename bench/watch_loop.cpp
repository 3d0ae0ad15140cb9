// A second yardstick for the CPU of waiting: the bare 1 ms sleep loop of
// sleep_loop.cpp, but each sleep an epoll_pwait2 that also watches what an
// idle terminal mode watches (a pipe, a serial pty, the console's pty),
// with nothing ever coming. The kernel's own price of watching
// descriptors, with none of the tool's code around it.
#include <poll.h>
#include <pty.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

int main() {
  int p[2];
  int master[2], slave[2];
  if (pipe(p) != 0 || openpty(&master[0], &slave[0], nullptr, nullptr, nullptr) != 0 ||
      openpty(&master[1], &slave[1], nullptr, nullptr, nullptr) != 0)
    return 1;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  const int watched[] = {p[0], slave[0], slave[1]};
  for (int fd : watched) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e) != 0) return 1;
  }
  uint64_t next = now_ns();
  for (;;) {
    next += 1000000;
    uint64_t now = now_ns();
    uint64_t left = next > now ? next - now : 0;
    timespec ts{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
    epoll_event events[4];
    epoll_pwait2(ep, events, 4, &ts, nullptr);
  }
}
