/*
 * Forks and execs a program with its standard output and error on pipes, reads its first output
 * line under a deadline, and later waits for it. A Program carries the pid and the two read ends
 * from start_program to stop_program or wait_program. These set the fields back to -1, so the
 * destructor, which kills what still runs, finds nothing left to do after them.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tests/support/child.h"
#include "tests/support/in_child.h"

namespace test {
namespace {

void close_fds(Program* p) {
  if (p->out >= 0) close(p->out);
  if (p->err >= 0) close(p->err);
  p->out = p->err = -1;
}

}  // namespace

std::string built_program(const std::string& name) {
  const char* dir = std::getenv("VANTREL_BUILD_DIR");
  return std::string(dir ? dir : "build") + "/" + name;
}

bool start_program(const std::string& path, const std::vector<std::string>& args, Program* program,
                   std::string* first_line, std::string* why, int wait_ms) {
  int out[2], err[2];
  if (!make_high_pipe(out) || !make_high_pipe(err)) {
    *why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  pid_t pid = fork_child();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit leaves alone the exit handlers and the unflushed stdio
    // buffers copied from the parent.
    _exit(127);
  }
  // While the parent held a write end, the reads below would never see the end of the pipe.
  close(out[1]);
  close(err[1]);
  // From here the Program owns the child and both read ends, so a false return below leaves them
  // for stop_program or the destructor.
  program->pid = pid;
  program->out = out[0];
  program->err = err[0];
  first_line->clear();
  const Deadline deadline(wait_ms);
  for (;;) {
    pollfd p{program->out, POLLIN, 0};
    if (deadline.passed() || poll(&p, 1, deadline.left_ms()) <= 0) {
      *why = path + " printed no line within " + std::to_string(wait_ms) + " ms";
      return false;
    }
    // One byte at a time, so that nothing behind the line feed is taken from the pipe.
    char c;
    if (read(program->out, &c, 1) != 1) {
      *why = path + " ended before its first line";
      return false;
    }
    if (c == '\n') return true;
    first_line->push_back(c);
  }
}

Program::~Program() {
  if (pid > 0 || out >= 0 || err >= 0) stop_program(this, SIGKILL);
}

std::string read_to_end(int fd) {
  std::string text;
  char buf[4096];
  for (Deadline deadline(kRunDeadlineMs); !deadline.passed();) {
    // Polling first keeps a silent but open descriptor from blocking past the deadline.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, deadline.left_ms()) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

int stop_program(Program* program, int sig, std::string* err_text) {
  if (program->pid > 0) kill(program->pid, sig);
  return wait_program(program, err_text);
}

int wait_program(Program* program, std::string* err_text) {
  int status = -1;
  if (program->pid > 0) {
    status = wait_child(program->pid);
    // Forgotten once waited for: the system may give the number to another process, which a later
    // kill would hit.
    program->pid = -1;
  }
  if (err_text && program->err >= 0) *err_text = read_to_end(program->err);
  close_fds(program);
  return status;
}

}  // namespace test
