/*
 * Forks a child that points its standard streams at files in a temporary directory, sets up the
 * environment, the real clock and an empty scripted keyboard, and then runs the program's main.
 * The parent waits with a deadline, turns the wait status into an exit status or a signal, and
 * reads the files back once the child has ended.
 */
#include "tests/support/real_time_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "platform/pc.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/child.h"
#include "tests/support/run_main.h"
#include "tests/support/temp_dir.h"

namespace test {
namespace {

double monotonic_s() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// LeakSanitizer, at the end of a child forked from a test that has a
// server thread, notes that thread as one it cannot stop; that line is
// the sanitizer's, not the tool's.
std::string without_sanitizer_notes(const std::string& text) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    // Both tests must hold for a line to be dropped, so program output that merely starts with
    // "==" is kept. A last line without a line feed is handled too.
    if (!(line.rfind("==", 0) == 0 && line.find("was not suspended. False leaks are possible.") != std::string::npos))
      kept += line;
    at = end;
  }
  return kept;
}

[[noreturn]] void child(const RealTimeRun& run, const std::string& io) {
  int in = open("/dev/null", O_RDONLY);
  int out = open((io + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((io + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0 || (!run.dir.empty() && chdir(run.dir.c_str()) != 0)) _exit(121);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  for (const char* v : {"DOWNLOAD", "POSIXLY_CORRECT", "VANTREL_COM1", "VANTREL_COM2", "VANTREL_COM3",
                        "VANTREL_COM4", "VANTREL_RETRY"})
    unsetenv(v);
  // Set before run.env is applied, so a test can still override it, and after the unsetting, so
  // the caller's own line settings do not leak in.
  setenv("XDG_RUNTIME_DIR", run.dir.empty() ? io.c_str() : run.dir.c_str(), 1);
  for (const auto& [k, v] : run.env) setenv(k.c_str(), v.c_str(), 1);
  pc::sim::use_real_clock();
  pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
  main_then_exit(run.args);
}

}  // namespace

RealTimeResult run_in_real_time(const RealTimeRun& run) {
  RealTimeResult r;
  const TempDir io("real-io");
  // Output still buffered at the fork would be copied into the child and could be written twice.
  std::fflush(nullptr);
  const double start = monotonic_s();
  const pid_t pid = fork_child();
  if (pid == 0) child(run, io.path());
  bool in_time = true;
  const int ws = wait_child(pid, kRunDeadlineMs, &in_time);
  r.ended_at = monotonic_s();
  r.seconds = r.ended_at - start;
  if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  r.out = read_file(io / "stdout");
  r.err = without_sanitizer_notes(read_file(io / "stderr"));
  if (!in_time) r.err += "[the run was killed: still going after " + std::to_string(kRunDeadlineMs) + " ms]";
  return r;
}

}  // namespace test
