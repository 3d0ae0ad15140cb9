/*
 * Plays short scripts into a keyboard and checks, at chosen virtual times, which key codes and
 * Ctrl-Breaks come out and when next_event_us says to look again. The time is an argument of each
 * call, so no test sleeps. Looking changes the keyboard: drain takes the codes it returns, so the
 * order of the checks matters, and within a test the times never go back.
 */
#include "tests/harness/scripted_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/key_decoder.h"

namespace pc {
namespace {

using Codes = std::vector<int>;

// Asks hit before each get, so the -1 that get gives for no key never lands among the codes.
Codes drain(Keyboard& k, uint64_t now_us) {
  Codes out;
  while (k.hit(now_us)) out.push_back(k.get(now_us));
  return out;
}

TEST(ScriptedKeyboard, KeysComeWhenTheirTimeHasCome) {
  auto k = make_scripted_keyboard({{1000, "a"}, {2000, "\x1bx"}});
  EXPECT_EQ(k->next_event_us(), 1000u);
  EXPECT_FALSE(k->hit(999));
  EXPECT_EQ(k->get(999), -1);
  EXPECT_EQ(drain(*k, 1000), (Codes{'a'}));
  EXPECT_EQ(k->next_event_us(), 2000u);
  // ALT-X comes out as two codes, a 0 and then the scan code 0x2D.
  EXPECT_EQ(drain(*k, 5000), (Codes{0, 0x2D}));
  EXPECT_EQ(k->next_event_us(), UINT64_MAX);
  EXPECT_FALSE(k->take_break(5000));
}

TEST(ScriptedKeyboard, LoneEscIsDueWhenItsTimeRunsOut) {
  auto k = make_scripted_keyboard({{100, "\x1b"}});
  // The ESC has arrived but is held back, since a byte close behind it would make an ALT key.
  EXPECT_FALSE(k->hit(100));
  EXPECT_EQ(k->next_event_us(), 100 + kEscTimeoutUs);
  EXPECT_FALSE(k->hit(100 + kEscTimeoutUs - 1));
  EXPECT_EQ(drain(*k, 100 + kEscTimeoutUs), (Codes{0x1B}));
  EXPECT_EQ(k->next_event_us(), UINT64_MAX);
}

// Each event's bytes arrive at the event's time, however late the first look.
TEST(ScriptedKeyboard, EventTimesDecideHowAnEscEnds) {
  auto close = make_scripted_keyboard({{0, "\x1b"}, {kEscTimeoutUs - 1, "x"}});
  EXPECT_EQ(close->next_event_us(), 0u);
  EXPECT_EQ(drain(*close, 10 * kEscTimeoutUs), (Codes{0, 0x2D}));

  // A gap of exactly kEscTimeoutUs already parts the two; one microsecond less, as above, joins
  // them.
  auto apart = make_scripted_keyboard({{0, "\x1b"}, {kEscTimeoutUs, "x"}});
  EXPECT_EQ(drain(*apart, 10 * kEscTimeoutUs), (Codes{0x1B, 'x'}));
}

TEST(ScriptedKeyboard, NextEventIsTheEarlierOfScriptAndEscTimeout) {
  // Needs kEscTimeoutUs below 100000, or "b" would be the earlier event.
  auto k = make_scripted_keyboard({{0, "\x1b"}, {100000, "b"}});
  EXPECT_FALSE(k->hit(0));
  EXPECT_EQ(k->next_event_us(), kEscTimeoutUs);
  EXPECT_EQ(drain(*k, kEscTimeoutUs), (Codes{0x1B}));
  EXPECT_EQ(k->next_event_us(), 100000u);
}

TEST(ScriptedKeyboard, BreakKeepsItsPlaceAmongTheKeys) {
  KeyEvent brk;
  brk.at_us = 500;
  brk.ctrl_break = true;
  // Three events share time 500, so only their place in the script orders them.
  auto k = make_scripted_keyboard({{500, "a"}, brk, {500, "b"}, {900, "c"}});
  EXPECT_FALSE(k->take_break(499));
  EXPECT_EQ(k->next_event_us(), 500u);
  // The key before the break is there; the one after waits for the break.
  EXPECT_EQ(drain(*k, 500), (Codes{'a'}));
  EXPECT_TRUE(k->take_break(500));
  EXPECT_FALSE(k->take_break(500));
  EXPECT_EQ(drain(*k, 500), (Codes{'b'}));
  EXPECT_EQ(drain(*k, 900), (Codes{'c'}));
}

TEST(ScriptedKeyboard, EachBreakIsTakenOnce) {
  KeyEvent brk;
  brk.ctrl_break = true;
  brk.at_us = 10;
  KeyEvent brk2 = brk;
  brk2.at_us = 20;
  auto k = make_scripted_keyboard({brk, brk2});
  // Both breaks are due by 30, yet they don't merge into one.
  EXPECT_TRUE(k->take_break(30));
  EXPECT_TRUE(k->take_break(30));
  EXPECT_FALSE(k->take_break(30));
  EXPECT_EQ(k->next_event_us(), UINT64_MAX);
}

TEST(ScriptedKeyboard, ScriptOutOfOrderIsSortedKeepingEqualTimesInOrder) {
  auto k = make_scripted_keyboard({{300, "c"}, {100, "a"}, {300, "d"}, {200, "b"}});
  EXPECT_EQ(k->next_event_us(), 100u);
  EXPECT_EQ(drain(*k, 300), (Codes{'a', 'b', 'c', 'd'}));
}

}  // namespace
}  // namespace pc
