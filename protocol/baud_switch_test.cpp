/*
 * Runs switch_baud against a simulated target and checks the result, the speeds of both ends and
 * the commands heard. The fixture's monitor starts at 19200, and `far` is the target's end of the
 * line; a MonitorSetup changes what that end answers or whether it follows to the new speed. The
 * host's speed after a failure shows how far the switch had come, since nothing is undone.
 */
#include "protocol/baud_switch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "tests/support/capture.h"
#include "tests/support/responder_fixture.h"

namespace {

using test::MonitorSetup;
using test::ResponderTest;

class SwitchBaud : public ResponderTest {
 protected:
  void SetUp() override {
    ResponderTest::SetUp();
    // switch_baud seeks this name in the reply to the confirmation, so the default monitor has to
    // give it in its description.
    std::strcpy(target_info.target_name, "tarvo11");
  }
  bool heard(const std::string& line) const {
    return std::find(far->lines.begin(), far->lines.end(), line) != far->lines.end();
  }
};

TEST_F(SwitchBaud, TargetAndHostMoveTogetherAndConfirm) {
  connect_monitor({});
  EXPECT_EQ(switch_baud(&device, 115200), 115200);
  EXPECT_EQ(host_speed(), 115200);
  EXPECT_EQ(far->far_speed, 115200);
  // The newline in front of the request is heard as an empty first line.
  EXPECT_EQ(far->lines, (std::vector<std::string>{"", "dev tty0 115200 8N1", "i "}));
  EXPECT_EQ(far->sent, "\ndev tty0 115200 8N1\ni \n");

  EXPECT_EQ(switch_baud(&device, 19200), 19200) << "and back";
  EXPECT_EQ(host_speed(), 19200);
  EXPECT_EQ(far->far_speed, 19200);
}

TEST_F(SwitchBaud, ResultIsTheHostsEffectiveRate) {
  connect_monitor({});
  // 115200 / 57000 is about 2.02, so the host takes divisor 2, which gives 57600.
  EXPECT_EQ(switch_baud(&device, 57000), 57600) << "divisor 2";
  EXPECT_TRUE(heard("dev tty0 57000 8N1")) << "the target is asked for the rate requested";
}

TEST_F(SwitchBaud, NotSupportedLeavesTheHostAndAsksNothingMore) {
  MonitorSetup setup;
  setup.refuses = [](int32_t rate) { return rate == 115200; };
  connect_monitor(setup);
  EXPECT_EQ(switch_baud(&device, 115200), 0);
  EXPECT_EQ(host_speed(), 19200);
  // The final speed alone would not show a switch that was made and taken back.
  for (int32_t speed : far->host_speeds) EXPECT_EQ(speed, 19200) << "the line never left 19200";
  EXPECT_FALSE(heard("i ")) << "no confirmation asked for";
}

// Only the whole "not supported" refuses: near misses at either end do not.
TEST_F(SwitchBaud, NearMissesOfTheRefusalAreNone) {
  MonitorSetup setup;
  // "hot supported" misses the key by its first letter, "not supporter" by its last.
  setup.rate_answer = "ok (hot supported, not supporter)\n";
  connect_monitor(setup);
  EXPECT_EQ(switch_baud(&device, 115200), 115200);
  EXPECT_TRUE(heard("i "));
}

TEST_F(SwitchBaud, RateTheHostCannotProduce) {
  for (bool target_follows : {true, false}) {
    MonitorSetup setup;
    setup.follows_rate = target_follows;
    connect_monitor(setup);
    // 115200 / 76800 is 1.5, which no whole divisor comes close to.
    EXPECT_EQ(switch_baud(&device, 76800), 0) << target_follows;
    EXPECT_EQ(host_speed(), 19200);
    EXPECT_EQ(far->far_speed, target_follows ? 76800 : 19200) << "the target may have moved all the same";
    EXPECT_FALSE(heard("i ")) << "no confirmation at a speed the host never took";
    com_close(&device);
  }
}

TEST_F(SwitchBaud, ConfirmationWithoutTheNameFails) {
  struct {
    const char* name;
    MonitorSetup setup;
  } cases[] = {
      {"another board answers", {.description = "Target: tarvo44\n"}},
      {"the target stayed at its speed", {.follows_rate = false}},
  };
  for (auto& c : cases) {
    connect_monitor(c.setup);
    // In the second case the host listens at 115200 while the target still talks at 19200, so the
    // name cannot come through.
    EXPECT_EQ(switch_baud(&device, 115200), 0) << c.name;
    EXPECT_EQ(host_speed(), 115200) << c.name << ": the host stays at the new speed";
    EXPECT_EQ(far->sent.substr(far->sent.size() - 3), "i \n") << c.name << ": the confirmation was asked for";
    com_close(&device);
  }
}

TEST_F(SwitchBaud, TheNameIsSoughtAnywhereInTheReply) {
  std::strcpy(target_info.target_name, "vo1");
  connect_monitor({});
  EXPECT_EQ(switch_baud(&device, 38400), 38400);
  // The name is read at the time of the call, so it can be changed on an open connection.
  std::strcpy(target_info.target_name, "TARVO11");
  EXPECT_EQ(switch_baud(&device, 19200), 0) << "case-sensitive";
}

TEST_F(SwitchBaud, SameRateStillSendsBothCommands) {
  connect_monitor({});
  EXPECT_EQ(switch_baud(&device, 19200), 19200);
  EXPECT_EQ(far->lines, (std::vector<std::string>{"", "dev tty0 19200 8N1", "i "}));
}

TEST_F(SwitchBaud, SilentTargetFailsAtTheNewSpeed) {
  connect([](const std::string&) { return std::nullopt; }, 19200, false);
  // Silence is no refusal: the host moves on to 38400, and the switch fails there for want of the
  // name.
  EXPECT_EQ(switch_baud(&device, 38400), 0);
  EXPECT_EQ(far->sent, "\ni") << "one character each: nothing paced the rest";
  EXPECT_EQ(host_speed(), 38400);
}

TEST_F(SwitchBaud, ExtremeRatesFitTheCommand) {
  connect_monitor({});
  EXPECT_EQ(switch_baud(&device, INT32_MIN), 0);
  // This is the longest command: 26 characters and the NUL fill the 27-byte buffer exactly. The
  // test is about its arriving whole.
  EXPECT_TRUE(heard("dev tty0 -2147483648 8N1"));
}

TEST_F(SwitchBaud, VerboseTwiceEchoesBothCommands) {
  connect_monitor({});
  target_info.verbosity = 2;
  // The capture starts after connecting, so that the exact comparison sees the output of the
  // switch alone.
  test::StderrCapture err;
  switch_baud(&device, 38400);
  EXPECT_EQ(err.text(),
            "Sending commands to target: \"\\ndev tty0 38400 8N1\\n\"\n"
            "Sending commands to target: \"i \\n\"\n");
}

}  // namespace
