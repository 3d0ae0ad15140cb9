// Runs a command and says what it cost: its wall time, the CPU it used
// (the scheduler's count from /proc/PID/schedstat, read at its end before
// it is reaped; and user and system from wait4's rusage) and its peak
// resident memory (ru_maxrss, the VmHWM of the child) and how often it
// went to sleep and woke (ru_nvcsw). With --beside PID, also the CPU and
// the wake-ups of that process (a yardstick running alongside) over the
// same span.
//
//   run-measured [--beside PID] COMMAND [ARG]...
//
// The command's own output passes through; the figures go to the file
// descriptor named by RUN_MEASURED_FD (default: standard error) as
// key=value lines. The exit status is the command's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long long now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Nanoseconds `pid` has run on a CPU; -1 when it cannot be read.
long long cpu_ns(const std::string& pid) {
  if (pid.empty()) return -1;
  FILE* f = std::fopen(("/proc/" + pid + "/schedstat").c_str(), "r");
  if (!f) return -1;
  long long ns = -1;
  if (std::fscanf(f, "%lld", &ns) != 1) ns = -1;
  std::fclose(f);
  return ns;
}

// Times `pid` has gone to sleep and woken (voluntary context switches);
// -1 when it cannot be read.
long long wakes(const std::string& pid) {
  if (pid.empty()) return -1;
  FILE* f = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
  if (!f) return -1;
  long long n = -1;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1) break;
  std::fclose(f);
  return n;
}

long long us(const timeval& tv) { return static_cast<long long>(tv.tv_sec) * 1000000LL + tv.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  std::string beside;
  if (at + 1 < argc && std::strcmp(argv[at], "--beside") == 0) {
    beside = argv[at + 1];
    at += 2;
  }
  if (at >= argc) {
    std::fprintf(stderr, "usage: run-measured [--beside PID] COMMAND [ARG]...\n");
    return 2;
  }
  const char* fd_env = std::getenv("RUN_MEASURED_FD");
  FILE* report = fd_env ? fdopen(std::atoi(fd_env), "w") : stderr;
  if (!report) report = stderr;

  const long long beside0 = cpu_ns(beside);
  const long long beside_wakes0 = wakes(beside);
  const long long t0 = now_ns();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    if (fd_env) close(std::atoi(fd_env));
    execvp(argv[at], argv + at);
    std::fprintf(stderr, "run-measured: %s: %s\n", argv[at], std::strerror(errno));
    _exit(127);
  }
  // Its end, without reaping it yet: the scheduler's count of its CPU
  // time is still there to read, the same count the yardstick is read by.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      std::perror("waitid");
      return 1;
    }
  }
  const long long t1 = now_ns();
  const long long beside1 = cpu_ns(beside);
  const long long beside_wakes1 = wakes(beside);
  const long long child_cpu = cpu_ns(std::to_string(child));
  int status = 0;
  rusage ru{};
  while (wait4(child, &status, 0, &ru) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 1;
    }
  }

  std::fprintf(report, "pid=%d\nwall_us=%lld\nuser_us=%lld\nsys_us=%lld\nmaxrss_kb=%ld\n", static_cast<int>(child),
               (t1 - t0) / 1000, us(ru.ru_utime), us(ru.ru_stime), ru.ru_maxrss);
  if (child_cpu >= 0) std::fprintf(report, "cpu_us=%lld\n", child_cpu / 1000);
  std::fprintf(report, "wakes=%ld\n", ru.ru_nvcsw);
  if (beside0 >= 0 && beside1 >= 0) std::fprintf(report, "beside_cpu_us=%lld\n", (beside1 - beside0) / 1000);
  if (beside_wakes0 >= 0 && beside_wakes1 >= 0)
    std::fprintf(report, "beside_wakes=%lld\n", beside_wakes1 - beside_wakes0);
  std::fflush(report);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
