/*
 * Feeds terminal bytes to a KeyDecoder at made-up arrival times and checks the PC codes that come
 * out. Two tables do the bulk: kCases holds inputs that finish without waiting and runs both in
 * one piece and byte by byte, while kTimelines mixes feeds and looks to pin down the ESC timeout.
 * Time is an argument of feed, next and pending, so no test sleeps.
 */
#include "platform/host/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace pc {
namespace {

using Codes = std::vector<int>;

// The edge the time tests stand on: at kT - 1 after its last byte a sequence may still go on, at
// kT its time is up.
constexpr uint64_t kT = kEscTimeoutUs;

void feed(KeyDecoder& d, const std::string& s, uint64_t now_us) {
  // The size goes along, so a NUL inside `s` reaches the decoder, and the cast makes \x80 arrive
  // as 0x80 even where char is signed.
  d.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), now_us);
}

Codes drain(KeyDecoder& d, uint64_t now_us) {
  Codes out;
  // -1 means nothing is ready; codes lie between 0 and 255, so the 0 that opens a pair does not
  // end the loop.
  for (int c; (c = d.next(now_us)) != -1;) out.push_back(c);
  return out;
}

// Fed at time 0, read at `read_at_us`.
Codes decode(const std::string& s, uint64_t read_at_us = 0,
             KeyDecoder::Mode mode = KeyDecoder::Mode::kTerminal) {
  KeyDecoder d(mode);
  feed(d, s, 0);
  return drain(d, read_at_us);
}

// Two-part codes.
Codes ext(int scan) { return {0, scan}; }
Codes cat(std::initializer_list<Codes> parts) {
  Codes out;
  for (const Codes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- Whole inputs that decode without waiting ----

struct Case {
  const char* name;
  std::string in;
  Codes want;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// A row must be complete at its last byte, as neither test waits out the timeout. ESC before a
// digit is split into two literals, since \x1b1 would be one longer hex escape.
// number_too_big_to_wrap is 2^32 + 3: cut to 32 bits it would be 3, the number of Delete, and give
// 0x53 in place of nothing.
const Case kCases[] = {
    {"plain", "abc", {'a', 'b', 'c'}},
    {"high_bytes", "\x80\xfe\xff", {0x80, 0xFE, 0xFF}},
    {"controls", "\r\t\x03\x13\x11\x7f\x08", {0x0D, 0x09, 0x03, 0x13, 0x11, 0x7F, 0x08}},
    {"nul_is_ctrl_2", std::string("\0", 1), ext(0x03)},
    {"nul_then_minus_is_not_alt_x", std::string("\0-", 2), cat({ext(0x03), {'-'}})},
    {"alt_x", "\x1bx", ext(0x2D)},
    {"alt_shift_x", "\x1bX", ext(0x2D)},
    {"mixed", "a\x1bxb", cat({{'a'}, ext(0x2D), {'b'}})},
    {"alt_1", "\x1b" "1", ext(0x78)},
    {"alt_9", "\x1b" "9", ext(0x80)},
    {"alt_0", "\x1b" "0", ext(0x81)},
    {"alt_minus", "\x1b-", ext(0x82)},
    {"alt_equals", "\x1b=", ext(0x83)},
    {"esc_then_char_without_alt_code", "\x1b,", {0x1B, ','}},
    {"esc_then_enter", "\x1b\r", {0x1B, 0x0D}},
    {"esc_then_nul", std::string("\x1b\0", 2), cat({{0x1B}, ext(0x03)})},
    {"esc_esc_x", "\x1b\x1bx", cat({{0x1B}, ext(0x2D)})},
    {"esc_esc_up", "\x1b\x1b[A", cat({{0x1B}, ext(0x48)})},
    {"csi_up", "\x1b[A", ext(0x48)},
    {"csi_down", "\x1b[B", ext(0x50)},
    {"csi_right", "\x1b[C", ext(0x4D)},
    {"csi_left", "\x1b[D", ext(0x4B)},
    {"csi_home", "\x1b[H", ext(0x47)},
    {"csi_end", "\x1b[F", ext(0x4F)},
    {"ss3_up", "\x1bOA", ext(0x48)},
    {"ss3_down", "\x1bOB", ext(0x50)},
    {"ss3_right", "\x1bOC", ext(0x4D)},
    {"ss3_left", "\x1bOD", ext(0x4B)},
    {"ss3_home", "\x1bOH", ext(0x47)},
    {"ss3_end", "\x1bOF", ext(0x4F)},
    {"ctrl_up", "\x1b[1;5A", ext(0x48)},
    {"alt_right", "\x1b[1;3C", ext(0x4D)},
    {"f1_to_f4", "\x1bOP\x1bOQ\x1bOR\x1bOS", cat({ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E)})},
    {"shift_f1", "\x1b[1;2P", ext(0x3B)},
    {"old_xterm_ctrl_f2", "\x1bO5Q", ext(0x3C)},
    {"tilde_home_insert_delete_end", "\x1b[1~\x1b[2~\x1b[3~\x1b[4~",
     cat({ext(0x47), ext(0x52), ext(0x53), ext(0x4F)})},
    {"tilde_pages", "\x1b[5~\x1b[6~", cat({ext(0x49), ext(0x51)})},
    {"tilde_rxvt_home_end", "\x1b[7~\x1b[8~", cat({ext(0x47), ext(0x4F)})},
    {"tilde_f1_to_f5", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
     cat({ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E), ext(0x3F)})},
    {"tilde_f6_to_f10", "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     cat({ext(0x40), ext(0x41), ext(0x42), ext(0x43), ext(0x44)})},
    {"tilde_f11_f12", "\x1b[23~\x1b[24~", cat({ext(0x85), ext(0x86)})},
    {"ctrl_delete", "\x1b[3;5~", ext(0x53)},
    {"linux_f1_to_f5", "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
     cat({ext(0x3B), ext(0x3C), ext(0x3D), ext(0x3E), ext(0x3F)})},
    {"shift_tab", "\x1b[Z", ext(0x0F)},
    {"keypad_enter_and_digits", "\x1bOM\x1bOp\x1bOy", {0x0D, '0', '9'}},
    {"keypad_8_is_not_alt_x", "\x1bOx", {'8'}},
    {"esc_o_then_esc_x", "\x1bO\x1bx", cat({ext(0x18), ext(0x2D)})},
    {"esc_o_then_enter", "\x1bO\r", cat({ext(0x18), {0x0D}})},
    {"key_right_after_a_sequence", "\x1b[Ax", cat({ext(0x48), {'x'}})},
    {"unknown_tilde", "\x1b[99~\x1b[16~\x1b[~a", {'a'}},
    {"unknown_final", "\x1b[xq", {'q'}},
    {"number_too_big_to_wrap", "\x1b[4294967299~", {}},
    {"device_attributes_reply", "\x1b[?1;2c", {}},
    {"mouse_report", "\x1b[<0;10;20M", {}},
    {"bracketed_paste", "\x1b[200~hi\x1b[201~", {'h', 'i'}},
    {"unknown_linux_key", "\x1b[[Zk", {'k'}},
    {"unknown_ss3", "\x1bOzk", {'k'}},
    {"broken_csi_keeps_the_byte", "\x1b[1\x03", {0x03}},
    {"broken_csi_then_sequence", "\x1b[1\x1b[A", ext(0x48)},
    {"broken_linux_key_keeps_the_byte", "\x1b[[\r", {0x0D}},
};

class KeyDecoderCases : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCases, AllAtOnce) { EXPECT_EQ(decode(GetParam().in), GetParam().want); }

// Byte by byte, some time apart but each within the ESC timeout.
TEST_P(KeyDecoderCases, ByteByByte) {
  KeyDecoder d;
  Codes got;
  uint64_t t = 0;
  for (char c : GetParam().in) {
    feed(d, std::string(1, c), t);
    for (int code; (code = d.next(t)) != -1;) got.push_back(code);
    // A row of n bytes thus lasts (n - 1) * (kT - 1) in all, often well over one timeout. An ESC
    // given up too early would show as a stray 0x1B.
    t += kT - 1;
  }
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

// The letters by keyboard row, as the PC numbers them. ESC O waits, as it
// may be the start of a sequence.
TEST(KeyDecoder, AltLettersFollowTheKeyboardRows) {
  struct Row {
    const char* keys;
    // Scan code of the first key; the others count up from it, so x, at index 1 of the third row,
    // is 0x2C + 1 = 0x2D.
    int first_scan;
  };
  for (Row row : {Row{"qwertyuiop", 0x10}, Row{"asdfghjkl", 0x1E}, Row{"zxcvbnm", 0x2C}}) {
    for (int i = 0; row.keys[i]; ++i) {
      char lower = row.keys[i];
      char upper = static_cast<char>(lower - 'a' + 'A');
      // Appending the letter at run time keeps a to f out of the hex escape.
      EXPECT_EQ(decode(std::string("\x1b") + lower, kT), ext(row.first_scan + i)) << lower;
      EXPECT_EQ(decode(std::string("\x1b") + upper, kT), ext(row.first_scan + i)) << upper;
    }
  }
}

// Read at time 0, so in this mode an ESC must come out with no wait. NUL is the one byte here that
// changes: it still gives the pair 0, 0x03.
TEST(KeyDecoder, PlainBytesTakeEveryByteAsItStands) {
  EXPECT_EQ(decode("a\x1bx\x1b[A", 0, KeyDecoder::Mode::kPlainBytes),
            (Codes{'a', 0x1B, 'x', 0x1B, '[', 'A'}));
  // A NUL must not make the next byte a scan code ('-' would be ALT-X).
  EXPECT_EQ(decode(std::string("\0-", 2), 0, KeyDecoder::Mode::kPlainBytes), cat({ext(0x03), {'-'}}));
}

// ---- Time: the ESC that may still be the start of a sequence ----

struct Step {
  uint64_t at_us;
  std::string feed;  // bytes that arrive now, or
  // Not looked at in a step with bytes, which is why those steps leave it empty.
  Codes want;        // when no bytes: every code ready now
};

struct Timeline {
  const char* name;
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const Timeline& t) { return os << t.name; }

// What happens at the timeout depends on how far the input got: a lone ESC becomes 0x1B, ESC O
// becomes ALT-O (0, 0x18), and an unfinished ESC [ gives nothing, so the A or b after it is a
// plain character. In each_byte_restarts_the_time the ~ comes at 3 * kT - 3, yet each gap is kT -
// 1 and the sequence still ends as Home.
const Timeline kTimelines[] = {
    {"lone_esc_waits_then_is_escape", {{0, "\x1b", {}}, {kT - 1, "", {}}, {kT, "", {0x1B}}}},
    {"esc_x_within_the_time_is_alt_x", {{0, "\x1b", {}}, {kT - 1, "", {}}, {kT - 1, "x", {}},
                                         {kT - 1, "", ext(0x2D)}}},
    // No look in between: the bytes' own arrival time decides.
    {"esc_then_x_too_late", {{0, "\x1b", {}}, {kT, "x", {}}, {kT, "", {0x1B, 'x'}}}},
    {"each_byte_restarts_the_time", {{0, "\x1b", {}}, {kT - 1, "[", {}}, {2 * kT - 2, "1", {}},
                                      {3 * kT - 3, "~", {}}, {3 * kT - 3, "", ext(0x47)}}},
    {"stalled_csi_is_dropped", {{0, "\x1b[1;", {}}, {kT - 1, "", {}}, {kT, "", {}}, {kT, "A", {}},
                                {kT, "", {'A'}}}},
    {"lone_csi_is_dropped", {{0, "\x1b[", {}}, {kT, "", {}}, {kT, "b", {}}, {kT, "", {'b'}}}},
    {"lone_ss3_is_alt_o", {{0, "\x1bO", {}}, {kT - 1, "", {}}, {kT, "", ext(0x18)}}},
    {"esc_esc_gives_the_first_at_once", {{0, "\x1b\x1b", {}}, {0, "", {0x1B}}, {kT - 1, "", {}},
                                          {kT, "", {0x1B}}}},
    {"keys_before_an_esc_are_not_held_back", {{0, "ab\x1b", {}}, {0, "", {'a', 'b'}},
                                               {kT, "", {0x1B}}}},
};

class KeyDecoderTimelines : public testing::TestWithParam<Timeline> {};

TEST_P(KeyDecoderTimelines, Run) {
  KeyDecoder d;
  for (size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& s = GetParam().steps[i];
    if (!s.feed.empty()) {
      feed(d, s.feed, s.at_us);
      // Nothing is read after a feed, so in esc_then_x_too_late the x arrives while the expired
      // ESC has not been asked for yet.
      continue;
    }
    // Asked before the drain, which empties the queue; pending must be true exactly when a code
    // would come.
    EXPECT_EQ(d.pending(s.at_us), !s.want.empty()) << "step " << i;
    EXPECT_EQ(drain(d, s.at_us), s.want) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeyDecoderTimelines, testing::ValuesIn(kTimelines),
                         [](const testing::TestParamInfo<Timeline>& i) { return i.param.name; });

TEST(KeyDecoder, DeadlineIsSetOnlyWhileASequenceIsUnfinished) {
  KeyDecoder d;
  EXPECT_EQ(d.deadline_us(), UINT64_MAX);
  feed(d, "\x1b", 1000);
  EXPECT_EQ(d.deadline_us(), 1000 + kT);
  feed(d, "[", 2000);
  EXPECT_EQ(d.deadline_us(), 2000 + kT);
  feed(d, "A", 3000);
  EXPECT_EQ(d.deadline_us(), UINT64_MAX);
  // Codes are counted, not keys: Up is 0 and 0x48.
  EXPECT_EQ(d.queued(), 2u);
  feed(d, "\x1b", 4000);
  // The Up codes still queued come out ahead of the expired ESC.
  EXPECT_EQ(d.next(4000 + kT), 0);
  EXPECT_EQ(d.next(4000 + kT), 0x48);
  EXPECT_EQ(d.next(4000 + kT), 0x1B);
  EXPECT_EQ(d.deadline_us(), UINT64_MAX);
}

// ---- Properties over random streams ----

std::string random_stream(std::mt19937& rng, size_t n) {
  // Heavy on the bytes that start or end sequences.
  static const std::string kParts[] = {"\x1b", "[", "O", "1", "5", ";", "~", "A", "P", "M",
                                       "?", "<", std::string("\0", 1), "\r", "-", "a", "\xff", "["};
  // Each part is one byte, so the result has exactly n. No part is x or X, but - is 0x2D, the scan
  // code of ALT-X: a pair that lost its second half before a - would look like ALT-X.
  std::string s;
  std::uniform_int_distribution<size_t> pick(0, std::size(kParts) - 1);
  while (s.size() < n) s += kParts[pick(rng)];
  return s;
}

// A 0 is always the first half of a pair, and ALT-X comes only from ESC x:
// a stream without x never gives it, however its sequences break up.
TEST(KeyDecoder, RandomStreamsWithoutXNeverGiveAltX) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 500; ++round) {
    std::string in = random_stream(rng, 40);
    KeyDecoder d;
    feed(d, in, 0);
    // Read at kT so that an unfinished end of the stream is settled too.
    Codes got = drain(d, kT);
    for (size_t i = 0; i < got.size(); ++i) {
      if (got[i] != 0) continue;
      ASSERT_LT(i + 1, got.size()) << "a lone 0 from " << testing::PrintToString(in);
      EXPECT_NE(got[i + 1], 0x2D) << testing::PrintToString(in);
      // Steps over the second half, so that it is not judged as a code of its own.
      ++i;
    }
  }
}

// How the bytes are cut into reads does not change the keys.
TEST(KeyDecoder, RandomSplitsDecodeAsTheWhole) {
  std::mt19937 rng(99);
  for (int round = 0; round < 500; ++round) {
    std::string in = random_stream(rng, 40);
    KeyDecoder d;
    Codes got;
    for (size_t pos = 0; pos < in.size();) {
      size_t len = std::uniform_int_distribution<size_t>(1, 6)(rng);
      // All at time 0, so no timeout can account for a difference; substr cuts the last piece
      // short at the end of `in`.
      feed(d, in.substr(pos, len), 0);
      pos += len;
      // About half the pieces are followed by one read, which may take the 0 of a pair and leave
      // its scan code queued while more bytes come in. A read that finds nothing adds a -1, taken
      // out below.
      if (rng() % 2) got.push_back(d.next(0));
    }
    got.erase(std::remove(got.begin(), got.end(), -1), got.end());
    for (int c : drain(d, kT)) got.push_back(c);
    KeyDecoder whole;
    feed(whole, in, 0);
    EXPECT_EQ(got, drain(whole, kT)) << testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace pc
