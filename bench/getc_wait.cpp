// CPU spent by a com_getc wait on a silent line in real time: a pty whose
// far side is open and quiet, one wait of `seconds` (default 10).
#include <pty.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/target_info.h"
#include "serial/com_port.h"

namespace {

double seconds_of(const timeval& tv) { return tv.tv_sec + tv.tv_usec / 1e6; }

double wall() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  int master = -1, slave = -1;
  char path[128];
  if (openpty(&master, &slave, path, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  close(slave);
  setenv("VANTREL_COM1", path, 1);
  if (com_open(&device, "com1") != 0) return 1;

  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  double t0 = wall();
  int got = com_getc(&device, static_cast<int16_t>(seconds));
  double elapsed = wall() - t0;
  getrusage(RUSAGE_SELF, &after);
  com_close(&device);

  double cpu = seconds_of(after.ru_utime) - seconds_of(before.ru_utime) + seconds_of(after.ru_stime) -
               seconds_of(before.ru_stime);
  std::printf("com_getc wait: result %d, wall %.3f s, cpu %.3f s, %.2f%% of one core\n", got, elapsed, cpu,
              100.0 * cpu / elapsed);
  return 0;
}
