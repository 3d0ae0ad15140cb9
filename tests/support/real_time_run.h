// Runs the whole program in a forked child on the host's clock, with the
// lines the environment names (VANTREL_COM1=socket://...), as a user runs
// it: for runs against servers and devices outside the machine.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/outcome.h"

namespace test {

struct RealTimeRun {
  std::vector<std::string> args;  // without the program name
  std::vector<std::pair<std::string, std::string>> env;
  std::string dir;  // where to run; the notes of its lines are kept here too
};

struct RealTimeResult : Outcome {  // status: the exit status, or -1 when killed by a signal
  int signal = 0;
  double seconds = 0;   // from the start to the end, in real time
  double ended_at = 0;  // the end, in seconds on the monotonic clock
};

RealTimeResult run_in_real_time(const RealTimeRun& run);

}  // namespace test
