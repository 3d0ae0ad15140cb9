// A program of this build started in the background, as the end-to-end
// pieces run it: its first line of standard output read (the path it
// serves), then stopped with a signal and waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/patience.h"

namespace test {

// The path of a program built beside the tests (VANTREL_BUILD_DIR).
std::string built_program(const std::string& name);

// Dies with the test process; one still running when the test lets it go
// is killed and waited for.
struct Program {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error

  Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();
};

// Starts `path` with `args` and reads its first line of output (without
// the line feed) into *first_line, waiting at most `wait_ms`. False with a
// reason in *why when it could not be started or said nothing in time.
bool start_program(const std::string& path, const std::vector<std::string>& args, Program* program,
                   std::string* first_line, std::string* why, int wait_ms = kPatienceMs);
// Sends `sig` and waits for the end; returns the wait status. Reads what
// it wrote to standard error into *err_text when given. A program that has
// not ended by kRunDeadlineMs is killed: the status says SIGKILL.
int stop_program(Program* program, int sig, std::string* err_text = nullptr);
// Waits for the end without a signal, as stop_program does.
int wait_program(Program* program, std::string* err_text = nullptr);

// What `fd` gives until its end, or until kRunDeadlineMs have passed.
std::string read_to_end(int fd);

}  // namespace test
