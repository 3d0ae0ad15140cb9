/*
 * Keeps the list of registered targets and a count of failed checks that is read and reset
 * together; under libFuzzer the first failure aborts instead.
 */
#include "fuzz/fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace fuzz {
namespace {

int failures = 0;

}  // namespace

std::vector<Registered>& targets() {
  // Local to the function because add_target runs during static initialisation, when a global list
  // in this file might not be built yet.
  static std::vector<Registered> all;
  return all;
}

bool add_target(const char* name, Target target) {
  targets().push_back({name, target});
  return true;
}

void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: does not hold: %s\n", file, line, what);
  ++failures;
#ifdef VANTREL_LIBFUZZER
  std::abort();
#endif
}

int take_failures() {
  const int n = failures;
  failures = 0;
  return n;
}

}  // namespace fuzz
