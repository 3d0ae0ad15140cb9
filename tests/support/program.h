// A program of this build started in the background, as the end-to-end
// pieces run it: its first line of standard output read (the path it
// serves), then stopped with a signal and waited for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace test {

// The path of a program built beside the tests (VANTREL_BUILD_DIR).
std::string built_program(const std::string& name);

struct Program {
  pid_t pid = -1;
  int out = -1;  // its standard output
  int err = -1;  // its standard error
};

// Starts `path` with `args` and reads its first line of output (without
// the line feed) into *first_line, waiting at most `wait_ms`. False with a
// reason in *why when it could not be started or said nothing in time.
bool start_program(const std::string& path, const std::vector<std::string>& args, Program* program,
                   std::string* first_line, std::string* why, int wait_ms = 5000);
// Sends `sig` and waits for the end; returns the wait status. Reads what
// it wrote to standard error into *err_text when given.
int stop_program(Program* program, int sig, std::string* err_text = nullptr);
// Waits for the end without a signal; returns the wait status.
int wait_program(Program* program, std::string* err_text = nullptr);

}  // namespace test
