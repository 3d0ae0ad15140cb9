#include "tests/harness/run_state_reset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "protocol/flash_map.h"
#include "protocol/quick_exchange.h"
#include "record/run_state.h"
#include "report/events.h"
#include "report/run_error.h"
#include "report/time_receipt.h"
#include "report/time_spent.h"
#include "serial/line_loss.h"
#include "tests/harness/sim.h"
#include "tests/support/temp_dir.h"

namespace {

int open_descriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

class RunStateReset : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::sim::reset();
    reset_run_state();
  }
  void TearDown() override {
    unsetenv("VANTREL_EVENTS");
    unsetenv("VANTREL_RECEIPT");
    reset_run_state();
    pc::sim::reset();
  }
  test::TempDir dir_{"reset"};
};

// Each part of the run's state, left as a run leaves it, is as a new
// process has it after the reset: seen through the code that keeps it
// where it tells, or in the record where it keeps it to itself.
TEST_F(RunStateReset, EachPartStartsAfresh) {
  struct Case {
    const char* what;
    std::function<void()> run;      // as a run leaves it
    std::function<bool()> fresh;    // as a new process has it
  } cases[] = {
      {"a file's claim on the flash", [] { claim("one.bin", 0x1000, 0x1fff); },
       [] { return claim_overlapping(0x1000, 0x1fff) == nullptr; }},
      {"the first error", [] { note_run_error(RunError::crc_differs); },
       [] { return run_error() == RunError::none; }},
      {"the learned prompt",
       [] {
         const char reply[] = "> \nTarget: board\n> ";
         quick_learn(reply, sizeof reply - 1);
       },
       [] { return !quick_knows_prompt(); }},
      {"the last quick guess", [] { run_state.quick_saving.monitor_waits = true; },
       [] { return !run_state.quick_saving.monitor_waits; }},
      {"the noted load speed", [] { run_state.left_speed.noted = true; }, [] { return !run_state.left_speed.noted; }},
      {"the resume note",
       [] {
         run_state.resume.read = true;
         run_state.resume.loading = true;
         run_state.resume.current.target = "tarvo11";
       },
       [] { return !run_state.resume.read && !run_state.resume.loading && run_state.resume.current.target.empty(); }},
      {"terminal mode's hold on a gone line", [] { com_hold_on_loss(true); }, [] { return !com_hold_on_loss(false); }},
      {"the logs said to fail",
       [] {
         run_state.traffic_logs.rx = true;
         run_state.traffic_logs.tx = true;
       },
       [] { return !run_state.traffic_logs.rx && !run_state.traffic_logs.tx; }},
      {"the rate the latch gave", [] { run_state.baud.rate = 115200; }, [] { return run_state.baud.rate == 0; }},
      {"the receipt and its count",
       [] {
         setenv("VANTREL_RECEIPT", "1", 1);
         receipt_begin(true);
       },
       [] { return receipt_json().empty() && !time_counted(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    ASSERT_FALSE(c.fresh()) << "the run left nothing to reset";
    reset_run_state();
    EXPECT_TRUE(c.fresh());
  }
}

// The event stream holds a descriptor; the reset closes it, so that runs
// one after the other leave none behind, and the next run opens its own.
TEST_F(RunStateReset, TheEventStreamsDescriptorIsClosed) {
  const int before = open_descriptors();
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const std::string path = dir_ / ("events" + std::to_string(run));
    setenv("VANTREL_EVENTS", path.c_str(), 1);
    events_open();
    ASSERT_TRUE(events_wanted());
    EXPECT_EQ(open_descriptors(), before + 1);
    reset_run_state();
    EXPECT_FALSE(events_wanted());
    EXPECT_EQ(open_descriptors(), before);
  }
}

}  // namespace
