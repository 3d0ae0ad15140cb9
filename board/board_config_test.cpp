/*
 * Checks the address parser from both sides. One test reads good addresses into a single reused
 * config and looks at the fields they set; the other runs a table of bad ones and compares the
 * message with a fragment expected for each.
 */
#include "board/board_config.h"

#include <gtest/gtest.h>

#include <string>

namespace board {
namespace {

TEST(SimUrl, NamesABoardAndItsOptions) {
  BoardConfig c;
  std::string err;
  ASSERT_TRUE(parse_sim_url("sim://tarvo11", &c, &err)) << err;
  EXPECT_STREQ(c.profile->name, "tarvo11");
  EXPECT_FALSE(c.virtual_time);
  EXPECT_EQ(c.image, "");

  // Packs several rules into one address: the empty option between && is passed over, %20 and %26
  // become a space and an ampersand inside the file name without ending the option, and crlf
  // stands as a fault with no value.
  ASSERT_TRUE(parse_sim_url("sim://orvix9?time=virtual&wake-after=6&&refuse-rate=57600&image=/tmp/a%20b%26c.img&crlf&trace=t.txt",
                            &c, &err))
      << err;
  EXPECT_STREQ(c.profile->name, "orvix9");
  EXPECT_TRUE(c.virtual_time);
  EXPECT_EQ(c.image, "/tmp/a b&c.img");
  EXPECT_EQ(c.trace, "t.txt");
  EXPECT_EQ(c.faults.wake_after, 6);
  EXPECT_EQ(c.faults.refuse_rates.count(57600), 1u);
  EXPECT_TRUE(c.faults.crlf);

  // The same config still holds wake-after=6 from the address before, so a 0 here shows that
  // parsing resets it first.
  ASSERT_TRUE(parse_sim_url("sim://pewit16?time=real", &c, &err)) << err;
  EXPECT_FALSE(c.virtual_time);
  EXPECT_EQ(c.faults.wake_after, 0) << "each address starts afresh";
  EXPECT_FALSE(c.notes);

  ASSERT_TRUE(parse_sim_url("sim://tarvo11?notes&left-at=115200", &c, &err)) << err;
  EXPECT_TRUE(c.notes);
  EXPECT_EQ(c.faults.left_at, 115200);
}

// One rejected address; says is a piece of the message, not all of it, so rows can stay short.
struct BadUrl {
  const char* name;
  const char* url;
  const char* says;
};

class BadSimUrl : public ::testing::TestWithParam<BadUrl> {};

// The message must begin with the address exactly as given, which also covers the row whose scheme
// is malformed.
TEST_P(BadSimUrl, SaysWhatIsWrongAndWhatIsValid) {
  BoardConfig c;
  std::string err;
  EXPECT_FALSE(parse_sim_url(GetParam().url, &c, &err));
  EXPECT_EQ(err.rfind(GetParam().url, 0), 0u) << "names the address: " << err;
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
}

// The no_board row spells out the whole board list, so adding a board before the last one or
// reordering them means changing it. The lambda makes each row's name part of the test name, so
// names must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Urls, BadSimUrl,
    ::testing::Values(
        BadUrl{"no_board", "sim://", "no board named; the boards are pewit16, tarvo11, tarvo44, orvix9"},
        BadUrl{"unknown_board", "sim://tarvo12", "no board \"tarvo12\"; the boards are pewit16"},
        BadUrl{"board_in_capitals", "sim://TARVO11", "the boards are"},
        BadUrl{"time_neither_virtual_nor_real", "sim://tarvo11?time=fast", "time takes virtual or real"},
        BadUrl{"time_without_value", "sim://tarvo11?time", "time takes virtual or real"},
        BadUrl{"image_without_file", "sim://tarvo11?image=", "image needs a file name"},
        BadUrl{"percent_without_two_digits", "sim://tarvo11?image=a%2", "two hex digits"},
        BadUrl{"trace_without_file", "sim://tarvo11?trace", "trace needs a file name"},
        BadUrl{"unknown_option_lists_options", "sim://tarvo11?speed=9600",
               "the options are time=virtual, time=real, image=FILE"},
        BadUrl{"unknown_option_lists_faults", "sim://tarvo11?speed=9600", "long-values"},
        BadUrl{"fault_without_its_value", "sim://tarvo11?flood", "flood=N"},
        BadUrl{"notes_given_a_value", "sim://tarvo11?notes=1", "notes takes no value"},
        BadUrl{"one_slash", "sim:/tarvo11", "not a sim:// address"}),
    [](const ::testing::TestParamInfo<BadUrl>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace board
