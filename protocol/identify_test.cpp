#include "protocol/identify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "record/target_info.h"
#include "tests/harness/sim.h"
#include "tests/support/capture.h"
#include "tests/support/responder_fixture.h"

namespace {

using test::Answer;
using test::MonitorSetup;
using test::ResponderTest;

const std::string kClear = std::string(79, ' ') + "\r";

// One countdown line as the screen gets it.
std::string countdown(int number, const std::string& text) {
  return "Checking target (" + std::to_string(number) + ")" + text + std::string(55 - text.size(), ' ') + "\r";
}

std::vector<std::string> pieces(const std::string& out) {
  std::vector<std::string> v;
  size_t start = 0;
  for (size_t cr; (cr = out.find('\r', start)) != std::string::npos; start = cr + 1)
    v.push_back(out.substr(start, cr + 1 - start));
  if (start < out.size()) v.push_back(out.substr(start));
  return v;
}

class Identify : public ResponderTest {
 protected:
  // Runs identification; what it printed goes to `out`.
  int16_t identify(int16_t talk, std::string* out) {
    test::StdoutCapture capture;
    int16_t found = identify_target(&device, talk);
    *out = capture.finish();
    return found;
  }
};

TEST_F(Identify, AFirstAnswerPrintsNothing) {
  for (int16_t talk : {1, 0}) {
    connect_monitor({});
    std::string out;
    EXPECT_EQ(identify(talk, &out), 1);
    EXPECT_EQ(out, "") << "talk " << talk;
    EXPECT_STREQ(target_info.target_name, "tarvo11");
    EXPECT_EQ(target_info.load_baud, 115200);
    EXPECT_EQ(far->sent, "\n\n\n\n\n\ni\n");
    EXPECT_EQ(far->dtr_changes, std::vector<bool>{false}) << "attempt 0 drops DTR";
    com_close(&device);
  }
}

// The countdown starts at once when talking, at the fifth attempt when
// not; each line overwrites the last, and blanks clear it at the end.
TEST_F(Identify, CountdownUntilTheTargetAnswers) {
  struct {
    int16_t talk;
    int answer_from;
    std::string out;
  } cases[] = {
      {1, 2, countdown(54, ".") + countdown(53, ".") + kClear},
      {0, 2, ""},
      {0, 4, ""},
      {0, 6, countdown(50, "! Please power-on or reset...") + countdown(49, "! Please power-on or reset...") + kClear},
  };
  for (const auto& c : cases) {
    MonitorSetup setup;
    setup.answer_from = c.answer_from;
    connect_monitor(setup);
    std::string out;
    EXPECT_EQ(identify(c.talk, &out), 1);
    EXPECT_EQ(out, c.out) << "talk " << c.talk << ", answer at " << c.answer_from;
    com_close(&device);
  }
}

TEST_F(Identify, SilentTargetGetsFiftyFiveAttemptsAndTheWholeCountdown) {
  connect([](const std::string&) { return std::nullopt; }, 19200, false);
  const uint64_t t0 = pc::sim::now_us();
  std::string out;
  EXPECT_EQ(identify(1, &out), 0);
  const double seconds = (pc::sim::now_us() - t0) / 1e6;
  EXPECT_GT(seconds, 65.0);
  EXPECT_LT(seconds, 67.5);

  std::vector<std::string> lines = pieces(out);
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines[0], countdown(54, "."));
  EXPECT_EQ(lines[3], countdown(51, "."));
  EXPECT_EQ(lines[4], countdown(50, "! Please power-on or reset..."));
  EXPECT_EQ(lines[40], countdown(14, "! Please power-on or reset..."));
  EXPECT_EQ(lines[41], countdown(13, "! Please check your target and PC!"));
  EXPECT_EQ(lines[42], countdown(12, "! Please power-on or reset..."));
  EXPECT_EQ(lines[49], countdown(5, "! Please check your target and PC!"));
  EXPECT_EQ(lines[50], countdown(4, "! Please power-on or reset..."));
  EXPECT_EQ(lines[51], countdown(3, "! This looks really BAD! I give up!"));
  EXPECT_EQ(lines[54], countdown(0, "! This looks really BAD! I give up!"));
  EXPECT_EQ(lines[55], kClear);

  // DTR drops on even attempts and rises on odd ones.
  ASSERT_EQ(far->dtr_changes.size(), 55u);
  for (size_t i = 0; i < 55; ++i) EXPECT_EQ(far->dtr_changes[i], i % 2 == 1) << i;
  EXPECT_FALSE(far->dtr) << "as the last attempt left it";

  // Each attempt: the wake text with i ms between its characters, then the
  // line feed of the exchange 20 ms after the "i"; the target never
  // answers, so nothing more of the command goes out.
  std::string attempt = "\n\n\n\n\n\ni\n";
  ASSERT_EQ(far->sent.size(), 55 * attempt.size());
  for (size_t i : {0u, 1u, 10u, 54u}) {
    EXPECT_EQ(far->sent.substr(i * 8, 8), attempt);
    for (size_t k = 0; k < 6; ++k) {
      uint64_t gap = far->sent_at_us[i * 8 + k + 1] - far->sent_at_us[i * 8 + k];
      EXPECT_NEAR(static_cast<double>(gap), std::max<double>(i * 1000.0, 521), 600) << i << "," << k;
    }
    uint64_t before_lf = far->sent_at_us[i * 8 + 7] - far->sent_at_us[i * 8 + 6];
    EXPECT_NEAR(static_cast<double>(before_lf), i * 1000.0 + 20000, 1000) << i;
  }
}

TEST_F(Identify, WithoutTalkTheSilentCountdownStartsAtFifty) {
  connect([](const std::string&) { return std::nullopt; }, 19200, false);
  std::string out;
  EXPECT_EQ(identify(0, &out), 0);
  std::vector<std::string> lines = pieces(out);
  ASSERT_EQ(lines.size(), 52u);
  EXPECT_EQ(lines[0], countdown(50, "! Please power-on or reset..."));
  EXPECT_EQ(lines[50], countdown(0, "! This looks really BAD! I give up!"));
  EXPECT_EQ(lines[51], kClear);
}

// Replies without "Target:" are parsed too: what they said stays, and the
// attempt counts as failed.
TEST_F(Identify, RepliesWithoutATargetStillCount) {
  int asked = 0;
  connect([&asked](const std::string& line) -> std::optional<Answer> {
    if (line != "i") return std::nullopt;
    Answer a;
    a.text = ++asked < 3 ? "Manufacturer: Early Bird\nLoad-Rate: 38400\n" : "Target: orvix9\n";
    return a;
  });
  std::string out;
  EXPECT_EQ(identify(1, &out), 1);
  EXPECT_EQ(out, countdown(54, ".") + countdown(53, ".") + kClear);
  EXPECT_STREQ(target_info.target_name, "orvix9");
  EXPECT_STREQ(target_info.manufacturer, "Early Bird");
  EXPECT_EQ(target_info.load_baud, 38400);
  EXPECT_EQ(host_speed(), 19200);
}

// Bytes that arrive after an exchange has ended open the next reply.
TEST_F(Identify, ALateAnswerIsReadByTheNextAttempt) {
  int asked = 0;
  connect(
      [&asked](const std::string& line) -> std::optional<Answer> {
        if (line != "i" || ++asked > 1) return std::nullopt;
        Answer a;
        a.text = "Target: slowpoke\n";
        a.delay_us = 1500000;  // after the first exchange has given up
        return a;
      },
      19200, false);
  std::string out;
  EXPECT_EQ(identify(1, &out), 1);
  EXPECT_EQ(out, countdown(54, ".") + kClear);
  EXPECT_STREQ(target_info.target_name, "slowpoke");
}

}  // namespace
