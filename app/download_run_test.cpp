#include "app/download_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "report/events.h"
#include "tests/harness/run_state_reset.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/no_target_text.h"
#include "tests/support/outcome.h"
#include "tests/support/responder_fixture.h"
#include "tests/support/run_main.h"  // read_file
#include "tests/support/temp_dir.h"

namespace {

using test::MonitorSetup;
using test::Outcome;
using test::ResponderTest;

const std::string kNoTarget = test::no_target_text("responder");

const char kTarvo[] =
    "Target: tarvo11\n"
    "Manufacturer: Orvanta\n"
    "ROM:\n"
    " Manufacturer: Kestrel\n"
    " Type: KF29\n"
    " Load-Address: 0x10000000\n"
    " Size: 512\n"
    " Chip-Size: 512\n"
    " Block-Size: 64\n";

// The two baud rates are not in the description above; the other values are, with the sizes shown
// in K.
const char kTarvoShown[] =
    "Target name:        tarvo11\n"
    "Manufacturer:       Orvanta\n"
    "Load address:       0x10000000\n"
    "Command baud rate:  19200\n"
    "Load baud rate:     115200\n"
    "Flash manufacturer: Kestrel\n"
    "Chip name:          KF29\n"
    "Chip size:          512 K\n"
    "Memory size:        512 K\n"
    "Block size:         64 K\n"
    "\n";

class DownloadRun : public ResponderTest {
 protected:
  void SetUp() override {
    ResponderTest::SetUp();
    temp_.put("rom.bin", std::string(1000, 'x'));
  }
  void monitor(int answer_from = 0) {
    MonitorSetup setup;
    setup.description = kTarvo;
    setup.answer_from = answer_from;
    wire_far_end(test::monitor_script(setup));
  }
  void silent() {
    wire_far_end([](const std::string&) { return std::nullopt; }, 19200, false);
  }
  // The pointers go into the strings of `arguments`, which is a copy and lives until download_run
  // has returned. With no arguments the count is 0 and files[0] is not read.
  Outcome run(RunFlags flags, std::vector<std::string> arguments) {
    std::vector<char*> files;
    for (auto& a : arguments) files.push_back(a.data());
    return test::outcome_of([&] { return download_run(flags, 1, static_cast<int>(files.size()), files.data()); });
  }
  // Holds on every path that returns: unit 0 marks the device closed, the UART's interrupts are
  // off and the interrupt vector is the one from before the run.
  void expect_closed() {
    EXPECT_EQ(device.unit, 0);
    EXPECT_EQ(pc::sim::uart(1).ier, 0);
    EXPECT_EQ(pc::getvect(0x0C), pc::sim::original_vector(0x0C));
  }

  // Members are built in the order they are declared, so temp_ has to stand before dir_, which
  // takes its path.
  test::TempDir temp_{"run"};
  const std::string dir_ = temp_.path();
};

// With no files file_loop hands back the status it was given, here 1, although the target was
// found.
TEST_F(DownloadRun, FoundAndDescribedButNothingToLoad) {
  monitor();
  Outcome o = run({0, 0, 0, 0}, {});
  EXPECT_EQ(o.status, 1) << "nothing was loaded";
  EXPECT_EQ(o.out, std::string("Comm. device name:  com1\n") + kTarvoShown);
  EXPECT_EQ(o.err, "");
  expect_closed();
}

TEST_F(DownloadRun, FoundAndLoaded) {
  monitor();
  Outcome o = run({0, 0, 0, 0}, {dir_ + "/rom.bin"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find(std::string(kTarvoShown) + "Now downloading: " + dir_ + "/rom.bin @ 0x10000000\n"),
            std::string::npos)
      << o.out;
  // 19200 to identify, 115200 for the one file, then 19200 again after it.
  EXPECT_EQ(far->host_speeds, (std::vector<int32_t>{19200, 115200, 19200})) << "the tarvo11's load speed";
  ASSERT_EQ(far->blocks.size(), 1u);
  EXPECT_EQ(far->blocks[0], std::string(1000, 'x'));
  expect_closed();
}

TEST_F(DownloadRun, NoTargetExplainsAtLengthAndLoadsNothing) {
  silent();
  Outcome o = run({0, 0, 0, 0}, {dir_ + "/rom.bin"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, kNoTarget);
  // The countdown's line is blanked at the end, so these 79 spaces and the carriage return must be
  // the last output.
  const std::string clear = std::string(79, ' ') + "\r";
  EXPECT_EQ(o.out.rfind("Comm. device name:  com1\nChecking target (54).", 0), 0u) << o.out;
  EXPECT_EQ(o.out.substr(o.out.size() - clear.size()), clear);
  EXPECT_EQ(far->sent.find("L "), std::string::npos);
  expect_closed();
}

// No files are given, so the status is 1 with and without a target, and only the no-target text
// tells the two rounds apart.
TEST_F(DownloadRun, TerminalFollowsUnderInteractiveWhateverTheOutcome) {
  for (bool found : {false, true}) {
    if (found) {
      monitor();
    } else {
      silent();
    }
    // Typed once the identification is long over; the terminal takes it then.
    pc::sim::set_keyboard(pc::make_scripted_keyboard({{pc::sim::now_us() + 80'000'000, "\x1bx", false}}));
    Outcome o = run({1, 0, 0, 0}, {});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string(found ? "" : kNoTarget) + "\nHit ALT-X to exit!\n") << found;
    expect_closed();
  }
}

// Quiet hides the countdown only while the target answers early: from 2 nothing is shown, from 6
// it appears in spite of quiet. Verbosity is set in the record because it is not one of the
// RunFlags.
TEST_F(DownloadRun, QuietAndVerboseDecideWhatIsShown) {
  struct {
    int16_t quiet, verbosity;
    int answer_from;
    bool device_line, description, countdown;
  } cases[] = {
      {0, 0, 2, true, true, true},
      {1, 0, 2, false, false, false},
      {1, 1, 2, true, true, false},  // -v does not bring back the first countdown lines
      {1, 0, 6, false, false, true},
  };
  for (const auto& c : cases) {
    monitor(c.answer_from);
    target_info.verbosity = c.verbosity;
    Outcome o = run({0, 0, c.quiet, 0}, {});
    std::string label = std::to_string(c.quiet) + std::to_string(c.verbosity) + std::to_string(c.answer_from);
    EXPECT_EQ(o.out.find("Comm. device name:  com1\n") == 0, c.device_line) << label;
    EXPECT_EQ(o.out.find(kTarvoShown) != std::string::npos, c.description) << label;
    EXPECT_EQ(o.out.find("Checking target") != std::string::npos, c.countdown) << label;
    EXPECT_EQ(o.status, 1);
  }
}

TEST_F(DownloadRun, SlashQuestionFirstIsTheUsageAndNothingElse) {
  monitor();
  // Counting starts after the monitor is wired, so that 0 accesses speaks for the run alone.
  // Interactive is set as well, to show that no terminal follows.
  pc::sim::clear_stats();
  Outcome o = run({1, 0, 0, 0}, {"/?", dir_ + "/rom.bin"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("Usage:       vantrel [switches]... filename[@0xLoadaddress]...\n"), std::string::npos);
  EXPECT_EQ(o.out.find("Comm. device name"), std::string::npos);
  EXPECT_EQ(pc::sim::stats().port_accesses, 0u);
  EXPECT_EQ(far->sent, "");
}

// Runs one after the other in one process, as the fixtures make them:
// once the run's state is reset, a run is the same as the first in a
// fresh process, whatever those before it left behind (a file's claim on
// the flash, a first error, an event stream ended). The same run is made
// before and after one that fails otherwise.
TEST_F(DownloadRun, ARunAfterARunInOneProcessIsAFreshRun) {
  struct Seen {
    Outcome o;
    std::string heard, events;
    std::vector<uint64_t> at_us;  // from the run's start
  };
  int run_number = 0;
  auto seen = [&](bool answers) {
    reset_run_state();
    com_close(&device);
    pc::sim::reset();
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    if (answers) {
      MonitorSetup setup;
      setup.description = kTarvo;
      setup.closing = [](const std::string&) { return std::string("CRC: 0x0\n"); };
      wire_far_end(test::monitor_script(setup));
    } else {
      silent();
    }
    const std::string events = dir_ + "/events" + std::to_string(++run_number);
    setenv("VANTREL_EVENTS", events.c_str(), 1);
    events_open();
    const uint64_t start = pc::sim::now_us();
    Seen s;
    s.o = run({0, 0, 0, 0}, {dir_ + "/rom.bin"});
    event_end(s.o.status);  // as the program's end writes it
    unsetenv("VANTREL_EVENTS");
    s.heard = far->sent;
    for (uint64_t at : far->sent_at_us) s.at_us.push_back(at - start);
    s.events = test::read_file(events);
    return s;
  };
  const Seen first = seen(true);
  ASSERT_EQ(first.o.status, 1) << first.o.out;
  ASSERT_NE(first.events.find("\"error\":\"crc_differs\""), std::string::npos) << first.events;
  const Seen other = seen(false);
  ASSERT_NE(other.events.find("\"error\":\"no_target\""), std::string::npos) << other.events;
  const Seen again = seen(true);
  EXPECT_EQ(again.o.out, first.o.out);
  EXPECT_EQ(again.o.err, first.o.err);
  EXPECT_EQ(again.heard, first.heard);
  EXPECT_EQ(again.at_us, first.at_us);
  EXPECT_EQ(again.events, first.events);
  reset_run_state();
}

}  // namespace
