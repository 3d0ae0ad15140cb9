// The quick exchange against a scripted monitor on the virtual clock: what
// it learns from the description, when it ends an answer, how it paces a
// command, and where it stays the faithful exchange.
#include "protocol/quick_exchange.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/exchange.h"
#include "tests/harness/run_state_reset.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/responder_fixture.h"

namespace {

using test::Answer;

constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kChar19200 = 10'000'000 / 19200 + 1;  // 521 µs a byte

// A monitor with the prompt "> ": it answers an empty line with it alone,
// "i" with its description, "E ..." with "erased" and "L ..." by taking
// four raw bytes. `prompt` false: the same answers without it.
test::Script monitor(bool prompt = true) {
  const std::string p = prompt ? "> " : "";
  return [p](const std::string& line) -> std::optional<Answer> {
    Answer a;
    if (line.empty()) {
      a.text = p;
    } else if (line == "i") {
      a.text = "Target: board\nBlock-Size: 4K\n" + p;
    } else if (line.rfind("E ", 0) == 0) {
      a.text = "erased\n" + p;
      a.delay_us = 40000;
    } else if (line.rfind("L ", 0) == 0) {
      a.text = "ready\n";
      a.raw_length = 4;
      a.closing = [p](const std::string&) { return "CRC: 0x0\n" + p; };
    } else {
      a.text = "what?\n" + p;
    }
    return a;
  };
}

class QuickExchange : public test::ResponderTest {
 protected:
  void SetUp() override {
    ResponderTest::SetUp();
    setenv("VANTREL_QUICK", "1", 1);
    reset_run_state();
  }
  void TearDown() override {
    unsetenv("VANTREL_QUICK");
    reset_run_state();
    ResponderTest::TearDown();
  }
  // The identification as the tool makes it: the wake text, then "\n".
  std::string identify() {
    com_write(&device, "\n\n\n\n\n\ni", 7);
    return exchange(&device, "\n", 1);
  }
  // When the last byte of the reply so far came in.
  uint64_t now() { return pc::sim::now_us(); }
};

TEST_F(QuickExchange, LearnsThePromptAndEndsEachAnswerAGuardBehindIt) {
  connect(monitor());
  EXPECT_EQ(identify(), "\n> \n> \n> \n> \n> \n> i\nTarget: board\nBlock-Size: 4K\n> ");
  const uint64_t start = now();
  EXPECT_STREQ(exchange(&device, "\nE 0x0\n", 5), "\n> E 0x0\nerased\n> ");
  // Seven characters at one round trip or so each, the erase, the answer
  // and a guard of a few character times: far from the faithful 5 s.
  EXPECT_LT(now() - start, 120000u);
  EXPECT_GE(now() - start, 40000u + 8 * kChar19200);
  EXPECT_EQ(far->sent, "\n\n\n\n\n\ni\n\nE 0x0\n");
}

// The description ends with "> " but the monitor never answered an empty
// line with it on a line of its own: no sign that it ends every answer.
TEST_F(QuickExchange, APromptNotSeenOnALineOfItsOwnIsNotLearned) {
  struct Case {
    const char* what;
    const char* empty_line;  // the answer to an empty line
  } cases[] = {{"seen once", ""}, {"only at the end of a line", "  > \n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com_close(&device);
    pc::sim::reset();
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    reset_run_state();
    const std::string empty_line = c.empty_line;
    connect([empty_line](const std::string& line) -> std::optional<Answer> {
      Answer a;
      a.text = line == "i" ? "Target: board\n> " : line.empty() ? empty_line : "";
      return a;
    });
    identify();
    const uint64_t start = now();
    exchange(&device, "i\n", 1);
    EXPECT_GE(now() - start, kSecond) << "the faithful quiet second";
  }
}

// The guard at 19200 is three character times (1.6 ms), in whole steps
// and one more (3 steps, of which the first may be short: 2 to 3 ms): more
// whose first byte is in three character times after the prompt belongs
// to the answer, more that comes after 3 ms opens the next reply.
TEST_F(QuickExchange, AnAnswerThatGoesOnWithinTheGuardIsGatheredWhole) {
  for (uint64_t gap : {2 * kChar19200, 3000 + kChar19200}) {
    SCOPED_TRACE(gap);
    reset_run_state();
    com_close(&device);
    connect([gap](const std::string& line) -> std::optional<Answer> {
      Answer a = *monitor()(line);
      if (line == "x") {
        a.then = "more\n> ";
        a.then_after_us = gap;
      }
      return a;
    });
    identify();
    std::string reply = exchange(&device, "x\n", 1);
    if (gap < 3000) {
      EXPECT_EQ(reply, "x\nwhat?\n> more\n> ");
    } else {
      EXPECT_EQ(reply, "x\nwhat?\n> ");
      EXPECT_STREQ(exchange(&device, "", 1), "more\n> ");
    }
  }
}

// The guard is three character times in whole steps and a step more, as
// the first step of a wait may end up to half a step early on the host's
// millisecond grid. At every speed more whose byte is in within three
// character times and that half step belongs to the answer: at 300 baud
// three are a little more than 100 ms, at 19200 1.6 ms.
TEST_F(QuickExchange, MoreWithinThreeCharacterTimesBelongsToTheAnswerAtEachSpeed) {
  for (int32_t rate : {300, 1200, 9600, 19200, 115200}) {
    SCOPED_TRACE(rate);
    const uint64_t char_us = 10'000'000 / rate + 1;
    com_close(&device);
    pc::sim::reset();
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    reset_run_state();
    // Two character times and the half step of quiet behind the prompt,
    // then a byte.
    connect(
        [char_us](const std::string& line) -> std::optional<Answer> {
          Answer a = *monitor()(line);
          if (line == "x") {
            a.then = "more\n> ";
            a.then_after_us = 2 * char_us + 500;
          }
          return a;
        },
        rate);
    ASSERT_EQ(com_set_baud(&device, rate), rate);
    identify();
    EXPECT_STREQ(exchange(&device, "x\n", 1), "x\nwhat?\n> more\n> ");
  }
}

// More behind the prompt within the guard belongs to the answer; where
// that answer then ends without the prompt, the monitor may not be waiting
// for a command, and the next command's first character has its pause.
TEST_F(QuickExchange, AnAnswerThatGoesOnPastItsPromptLeavesTheNextItsFirstPause) {
  connect([](const std::string& line) -> std::optional<Answer> {
    Answer a = *monitor()(line);
    if (line == "x") {
      a.then = "more\n";
      a.then_after_us = 2 * kChar19200;
    }
    return a;
  });
  identify();
  EXPECT_STREQ(exchange(&device, "x\n", 1), "x\nwhat?\n> more\n");
  const size_t first = far->sent.size();
  const uint64_t ended = now();
  exchange(&device, "\ndev x\n", 1);
  ASSERT_GT(far->sent_at_us.size(), first);
  EXPECT_GE(far->sent_at_us[first] - ended, 20000u) << "the 20 ms pause";
}

// A prompt is learned from one character up to 16; a longer one is not,
// and the exchanges stay faithful.
TEST_F(QuickExchange, APromptIsLearnedUpToSixteenCharacters) {
  for (const std::string prompt : {">", "board-0042:/ $> ", "board-0042:/ $ > "}) {
    SCOPED_TRACE(prompt);
    com_close(&device);
    pc::sim::reset();
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    reset_run_state();
    connect([prompt](const std::string& line) -> std::optional<Answer> {
      Answer a;
      a.text = line == "i" ? "Target: board\n" + prompt : line.empty() ? prompt : "what?\n" + prompt;
      return a;
    });
    identify();
    const uint64_t start = now();
    exchange(&device, "x\n", 1);
    if (prompt.size() <= 16) {
      EXPECT_LT(now() - start, 100000u) << "ended on the prompt";
    } else {
      EXPECT_GE(now() - start, kSecond) << "the faithful quiet second";
    }
  }
}

// The guard where the port's speed cannot be read is 20 ms; at 19200 it
// is three character times in whole steps and one more.
TEST(QuickGuard, TwentyMillisecondsWhereTheSpeedIsNotKnown) {
  const struct {
    int32_t rate;
    int64_t us;
  } cases[] = {{0, 20000}, {-1, 20000}, {19200, 3000}, {300, 101000}};
  for (const auto& c : cases) EXPECT_EQ(quick_guard_us(c.rate), c.us) << c.rate;
}

// A prompt for an earlier line, with the echo of the last character still
// to come well behind it, is no end of the answer.
TEST_F(QuickExchange, AnAnswerEndsOnlyOnceTheWholeCommandHasBeenEchoed) {
  connect([](const std::string& line) -> std::optional<Answer> {
    Answer a = *monitor()(line);
    if (line == "*") {  // the monitor is slow to come back to its input
      a.text = "> ";
      a.then = "!";
      a.then_after_us = 10000;
    }
    return a;
  });
  identify();
  EXPECT_STREQ(exchange(&device, "*\nq", 1), "*\n> !q");
}

TEST_F(QuickExchange, TheLoadCommandEndsWhenItsEchoIsCompleteAndTheGuardHasPassed) {
  connect(monitor());
  identify();
  const uint64_t start = now();
  EXPECT_STREQ(exchange(&device, "\nL 0x0 4\n", 1), "\n> L 0x0 4\nready\n");
  EXPECT_LT(now() - start, 100000u) << "not a quiet second";
  com_flush(&device);
  com_write(&device, "abcd", 4);
  EXPECT_STREQ(exchange(&device, "", 1), "CRC: 0x0\n> ");
  EXPECT_EQ(far->blocks, (std::vector<std::string>{"abcd"}));
}

// The first character too, where the last answer ended on the prompt:
// the monitor waits for a command.
TEST_F(QuickExchange, EachCharacterGoesWhenTheEchoOfTheOneBeforeHasCome) {
  connect(monitor());
  identify();
  exchange(&device, "\n", 1);  // quick, and ended on the prompt
  const size_t first = far->sent.size();
  const uint64_t answered = now();
  exchange(&device, "\ndev x\n", 1);
  const auto& at = far->sent_at_us;
  ASSERT_EQ(at.size(), first + 7);
  EXPECT_LT(at[first] - answered, 5000u) << "the first: not the 20 ms pause";
  for (size_t i = first + 1; i < at.size(); ++i)
    EXPECT_LT(at[i] - at[i - 1], 5000u) << i << ": not the 20 ms pause";
}

// What waited in the ring before the command opens the reply; the
// command's characters in it are no echo of the ones not yet sent, and
// each of those goes at once behind the echo of the one before.
TEST_F(QuickExchange, BytesThatCameBeforeACharacterWentAreNoEchoOfIt) {
  connect(monitor());
  identify();
  exchange(&device, "\n", 1);
  com_write(&device, "what\n", 5);
  pass_ms(50);  // its echo and answer wait in the ring
  const size_t first = far->sent.size();
  EXPECT_STREQ(exchange(&device, "\nwhat\n", 1), "what\nwhat?\n> \n> what\nwhat?\n> ");
  const auto& at = far->sent_at_us;
  ASSERT_EQ(at.size(), first + 6);
  for (size_t i = first + 1; i < at.size(); ++i)
    EXPECT_LT(at[i] - at[i - 1], 5000u) << i << ": not the 20 ms pause";
}

// The load command ends on its echo, not on the prompt: whether the
// monitor then waits for a command the tool cannot tell, and the next
// command's first character has its pause, even where the monitor
// refused the load and is at its prompt.
TEST_F(QuickExchange, TheCommandAfterALoadHasItsFirstPause) {
  connect([](const std::string& line) -> std::optional<Answer> {
    Answer a = *monitor()(line);
    if (line.rfind("L ", 0) == 0) {
      a = Answer{};
      a.text = "Error: write-protected\n> ";
    }
    return a;
  });
  identify();
  exchange(&device, "\nL 0x0 4\n", 1);
  const size_t first = far->sent.size();
  const uint64_t ended = now();
  exchange(&device, "\ndev x\n", 1);
  ASSERT_GT(far->sent_at_us.size(), first);
  EXPECT_GE(far->sent_at_us[first] - ended, 20000u) << "the 20 ms pause";
}

// Below 15000 baud the guard is longer than the steps the host waits out
// one by one, and at 300 baud longer than 100 ms: where the host sleeps
// through a wait in which nothing can happen, the guard still ends on its
// step and the next command goes when it goes with a wait every
// millisecond.
TEST_F(QuickExchange, TheGuardEndsOnItsStepWhereTheHostSleepsThroughWaits) {
  for (int32_t rate : {9600, 2400, 300}) {
    SCOPED_TRACE(rate);
    std::vector<uint64_t> times[2];
    for (int as_host = 0; as_host < 2; ++as_host) {
      com_close(&device);
      pc::sim::reset();
      pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
      if (as_host) pc::sim::wait_as_host();
      reset_run_state();
      connect(monitor(), rate);
      ASSERT_EQ(com_set_baud(&device, rate), rate);
      identify();
      // Each ends on its guard; the next command's first character goes
      // at once behind it, as the monitor waits for a command.
      exchange(&device, "x\n", 1);
      exchange(&device, "y\n", 1);
      times[as_host] = far->sent_at_us;
      times[as_host].push_back(now());
    }
    EXPECT_EQ(times[1], times[0]);
  }
}

// Where the monitor shows nothing to go by, the bytes go at the faithful
// times: a monitor without its prompt, and one that echoes nothing.
TEST_F(QuickExchange, WithoutASignItIsTheFaithfulExchange) {
  struct Case {
    const char* what;
    bool prompt;
    bool echo;
  } cases[] = {{"no prompt", false, true}, {"no echo", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint64_t> times[2];
    std::string replies[2];
    for (int quick = 0; quick < 2; ++quick) {
      com_close(&device);
      pc::sim::reset();
      pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
      if (quick) {
        setenv("VANTREL_QUICK", "1", 1);
      } else {
        unsetenv("VANTREL_QUICK");
      }
      reset_run_state();
      connect(monitor(c.prompt), 19200, c.echo);
      identify();
      replies[quick] = exchange(&device, "\nE 0x0\n", 5);
      replies[quick] += exchange(&device, "i\n", 1);
      replies[quick] += exchange(&device, "\n", 1);  // all of it out before any answer
      times[quick] = far->sent_at_us;
      times[quick].push_back(now());
    }
    EXPECT_EQ(replies[1], replies[0]);
    EXPECT_EQ(times[1], times[0]);
  }
}

}  // namespace
