// The yardstick for the data phase: how long one byte takes there and back
// through a pseudo-terminal between two processes on this host, as the
// board's flow byte and the tool's next data byte go. One side holds the
// master (as vantrel-board does) and echoes each byte at once; the other
// opens the slave raw (as the tool does), sends a byte, waits for its echo
// and then idles in STEPS sleeps of 1 ms before the next, as the tool
// waits out the 64 bytes between two pauses.
//
//   pty-round-trip [COUNT] [STEPS]
//
// prints "round_trips=N median_us=M mean_us=A p90_us=Q".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 1000) == 1 && (p.revents & POLLIN);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int steps = argc > 2 ? std::atoi(argv[2]) : 5;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::perror("posix_openpt");
    return 1;
  }
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  termios t{};
  if (slave < 0 || tcgetattr(slave, &t) != 0) {
    std::perror("slave");
    return 1;
  }
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);

  const pid_t echo = fork();
  if (echo < 0) {
    std::perror("fork");
    return 1;
  }
  if (echo == 0) {
    close(slave);
    char c;
    while (wait_readable(master) && read(master, &c, 1) == 1)
      if (write(master, &c, 1) != 1) break;
    _exit(0);
  }

  std::vector<double> us;
  us.reserve(static_cast<size_t>(count));
  const timespec step{0, 1000000};
  for (int i = 0; i < count; ++i) {
    char c = static_cast<char>(i);
    const long long t0 = now_ns();
    if (write(slave, &c, 1) != 1 || !wait_readable(slave) || read(slave, &c, 1) != 1) break;
    us.push_back(static_cast<double>(now_ns() - t0) / 1000.0);
    for (int k = 0; k < steps; ++k) nanosleep(&step, nullptr);
  }
  kill(echo, SIGTERM);
  waitpid(echo, nullptr, 0);
  if (us.empty()) {
    std::fprintf(stderr, "pty-round-trip: no byte came back\n");
    return 1;
  }
  double sum = 0;
  for (double v : us) sum += v;
  std::sort(us.begin(), us.end());
  std::printf("round_trips=%zu median_us=%.0f mean_us=%.0f p90_us=%.0f\n", us.size(), us[us.size() / 2],
              sum / static_cast<double>(us.size()), us[us.size() * 9 / 10]);
  return 0;
}
