// A fuzz target, written once: FUZZ_TARGET(name) { ... } is libFuzzer's
// entry in the fuzz build (make fuzz: one program a target, under ASan and
// UBSan), and in the tests' build a named function through which the tests
// replay the committed corpus, findings included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

using Target = int (*)(const uint8_t* data, size_t size);

struct Registered {
  const char* name;  // the corpus folder: fuzz/corpus/NAME
  Target target;
};

// Every target linked into the tests.
std::vector<Registered>& targets();
bool add_target(const char* name, Target target);

// A property that did not hold: said on standard error; under libFuzzer a
// finding (the run stops and keeps the input), in the tests a failure the
// replay reports.
void check_failed(const char* what, const char* file, int line);
// How many checks have failed since the last call; 0 then.
int take_failures();

}  // namespace fuzz

// A property the code under test must keep, checked on every input.
#define FUZZ_CHECK(condition)                                \
  do {                                                       \
    if (!(condition)) {                                      \
      fuzz::check_failed(#condition, __FILE__, __LINE__);    \
      return 0;                                              \
    }                                                        \
  } while (0)

#ifdef VANTREL_LIBFUZZER
#define FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#else
#define FUZZ_TARGET(name)                                                                   \
  static int fuzz_##name(const uint8_t* data, size_t size);                                 \
  [[maybe_unused]] static const bool fuzz_registered_##name = fuzz::add_target(#name, fuzz_##name); \
  static int fuzz_##name(const uint8_t* data, size_t size)
#endif
