/*
 * Sends strings through put_board_text into a memory stream and compares the bytes that come out.
 * Most of it is one table of cases, in which the text goes in by length and so may hold a NUL; the
 * last test takes the overload that stops at the NUL.
 */
#include "protocol/board_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string shown(const std::string& text) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  put_board_text(out, text.data(), text.size());
  // fclose flushes the stream and settles buf and size, so they are read only after it. The buffer
  // then belongs to the caller, who frees it.
  std::fclose(out);
  std::string s(buf, size);
  std::free(buf);
  return s;
}

struct Case {
  const char* name;
  std::string text, shown;
};

class BoardText : public ::testing::TestWithParam<Case> {};

TEST_P(BoardText, ShowsWhatATerminalWouldObey) { EXPECT_EQ(shown(GetParam().text), GetParam().shown); }

// Text that passes unchanged.
Case same(const char* name, const std::string& text) { return {name, text, text}; }

// A hex escape takes every hex digit that follows it, so "\x9b" "2J" is written as two literals:
// joined, the 2 would become part of the escape. A character that is cut short is shown byte by
// byte: for \xe2\x82, two bytes are left where three are needed, and \x82 alone is no lead byte.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BoardText,
    ::testing::Values(
        same("empty", ""),
        same("plain", "tarvo11 Am29LV400BB ~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"),
        same("tab_and_line_feeds", "a\tb\nc\n"),
        same("crlf_line_ends", "tarvo11\r\nCRC: 0x5\r\n"),
        same("carriage_return_ending_the_text", "tarvo11\r"),
        Case{"carriage_return_inside_a_line", "evil\rgood", "evil\\x0dgood"},
        Case{"osc52_clipboard_write", "x\x1b]52;c;b3duZWQ=\x07", "x\\x1b]52;c;b3duZWQ=\\x07"},
        Case{"other_c0_and_del", std::string("\x01\x08\x0b\x0c\x1f\x7f", 6), "\\x01\\x08\\x0b\\x0c\\x1f\\x7f"},
        Case{"nul_inside", std::string("a\0b", 3), "a\\x00b"},
        Case{"c1_csi_raw", "\x9b" "2J", "\\x9b2J"},
        Case{"c1_csi_as_utf8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        same("utf8_text", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x94\xa5 \xc2\xa0"),
        Case{"latin1_byte", "M\xfcller", "M\\xfcller"},
        Case{"overlong_and_surrogate", "\xc0\xaf \xe0\x80\xaf \xed\xa0\x80", "\\xc0\\xaf \\xe0\\x80\\xaf \\xed\\xa0\\x80"},
        Case{"beyond_u10ffff", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        Case{"cut_in_the_middle_of_a_character", "ab\xe2\x82", "ab\\xe2\\x82"},
        Case{"lead_before_ascii", "\xc3" "A", "\\xc3A"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BoardText, UpToTheNul) {
  char* buf = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buf, &size);
  put_board_text(out, "a\x1b" "b");
  std::fclose(out);
  EXPECT_EQ(std::string(buf, size), "a\\x1bb");
  std::free(buf);
}

}  // namespace
