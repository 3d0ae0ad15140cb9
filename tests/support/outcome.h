// What a call of the tool's code left: what it returned, and what it wrote
// to standard output and error.
#pragma once

#include <string>
#include <utility>

#include "tests/support/capture.h"

namespace test {

struct Outcome {
  int status = -1;  // what the call returned; a whole run's exit status
  std::string out, err;
};

// Makes `call` with both standard streams caught.
template <class Call>
Outcome outcome_of(Call&& call) {
  Outcome o;
  StderrCapture err;
  StdoutCapture out;
  o.status = std::forward<Call>(call)();
  o.out = out.finish();
  o.err = err.finish();
  return o;
}

}  // namespace test
