// Every fuzz target over its committed corpus, the seeds and each finding
// kept as a case: every property holds, under this build's sanitizers too.
// make fuzz searches for new inputs; this keeps the old ones green.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "record/target_info.h"
#include "serial/com_port.h"
#include "tests/harness/sim.h"
#include "tests/support/capture.h"

namespace {

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(FuzzCorpus, EveryTargetKeepsItsPropertiesOnItsCorpus) {
  const std::filesystem::path root = VANTREL_FUZZ_CORPUS;
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) GTEST_SKIP() << root << " cannot be read here";
  const TargetInfo saved = target_info;
  ASSERT_FALSE(fuzz::targets().empty());
  for (const fuzz::Registered& t : fuzz::targets()) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(root / t.name, ec)) inputs.push_back(entry.path());
    EXPECT_FALSE(inputs.empty()) << t.name << ": no corpus in " << (root / t.name);
    for (const auto& input : inputs) {
      const std::string data = bytes_of(input);
      test::StdoutCapture out;
      test::StderrCapture err;
      t.target(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      out.finish();
      EXPECT_EQ(fuzz::take_failures(), 0) << input << ": " << err.finish();
    }
  }
  com_close(&device);
  target_info = saved;
  pc::sim::reset();
}

}  // namespace
