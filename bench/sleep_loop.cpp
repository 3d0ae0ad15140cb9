// The yardsticks for the CPU of waiting, until killed:
//   sleep-loop          a bare loop of 1 ms sleeps on a millisecond grid, as
//                       cheap as waiting can be;
//   sleep-loop --watch  the same, each sleep an epoll_pwait2 that also
//                       watches what an idle terminal mode watches (a pipe,
//                       a serial pty, the console's pty), with nothing ever
//                       coming: the kernel's own price of watching
//                       descriptors, with none of the tool's code around it.
// A tool's idle wait is measured beside them in the same windows.
#include <poll.h>
#include <pty.h>
#include <sys/epoll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// An epoll set watching three idle descriptors, or -1.
int watching_set() {
  int p[2];
  int master[2], slave[2];
  if (pipe(p) != 0 || openpty(&master[0], &slave[0], nullptr, nullptr, nullptr) != 0 ||
      openpty(&master[1], &slave[1], nullptr, nullptr, nullptr) != 0)
    return -1;
  int ep = epoll_create1(EPOLL_CLOEXEC);
  for (int fd : {p[0], slave[0], slave[1]}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e) != 0) return -1;
  }
  return ep;
}

}  // namespace

int main(int argc, char** argv) {
  const bool watch = argc > 1 && std::strcmp(argv[1], "--watch") == 0;
  const int ep = watch ? watching_set() : -1;
  if (watch && ep < 0) return 1;
  uint64_t next = now_ns();
  for (;;) {
    next += 1000000;
    uint64_t now = now_ns();
    uint64_t left = next > now ? next - now : 0;
    timespec ts{static_cast<time_t>(left / 1000000000u), static_cast<long>(left % 1000000000u)};
    if (watch) {
      epoll_event events[4];
      epoll_pwait2(ep, events, 4, &ts, nullptr);
    } else {
      ppoll(nullptr, 0, &ts, nullptr);
    }
  }
}
