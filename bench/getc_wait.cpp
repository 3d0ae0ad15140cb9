// A com_getc wait on a silent line in real time, for its CPU: a pty whose
// far side is open and quiet, one wait of `seconds` (default 10). Prints
// its wall time; the CPU is read from outside while it waits.
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "record/target_info.h"
#include "serial/com_port.h"

namespace {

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
  std::printf("waiting\n");
  std::fflush(stdout);
  double t0 = wall();
  int got = com_getc(&device, static_cast<int16_t>(seconds));
  double elapsed = wall() - t0;
  com_close(&device);
  std::printf("com_getc wait: result %d, wall %.3f s for %d s asked\n", got, elapsed, seconds);
  return 0;
}
