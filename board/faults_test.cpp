/*
 * Checks set_fault, which turns one knob text such as "erase-ms=7000" into a field of Faults, and
 * describe_faults, which turns the fields back into text. The tests feed knobs to a Faults and
 * then look at its fields, its description and, after a refusal, the message. An empty description
 * stands for a Faults with nothing set.
 */
#include "board/faults.h"

#include <gtest/gtest.h>

#include <string>

namespace board {
namespace {

TEST(Faults, EachKnobSetsItsOwnField) {
  Faults f;
  std::string err;
  // refuse-rate stands here twice, the higher rate first: the rates gather in a set, so both stay
  // and the description lists 38400 before 115200.
  for (const char* k : {"silent", "wake-on-dtr", "wake-after=6", "crlf", "refuse-rate=115200", "refuse-rate=38400",
                        "stay-slow", "erase-error", "erase-ms=7000", "load-error", "no-flow", "flip-bit=10",
                        "drop-byte=0", "die-after=4096", "no-crc", "flood=5000", "nul-in-reply", "long-values",
                        "control-bytes", "block-size=3", "load-address=0xFFFF8000", "no-echo", "no-prompt"})
    ASSERT_TRUE(set_fault(k, &f, &err)) << k << ": " << err;
  EXPECT_TRUE(f.silent && f.wake_on_dtr && f.crlf && f.stay_slow && f.erase_error && f.load_error && f.no_flow &&
              f.no_crc && f.nul_in_reply && f.long_values && f.control_bytes && f.no_echo && f.no_prompt);
  EXPECT_EQ(f.wake_after, 6);
  EXPECT_EQ(f.erase_ms, 7000);
  EXPECT_EQ(f.refuse_rates, (std::set<int32_t>{38400, 115200}));
  EXPECT_EQ(f.flip_bit, 10);
  // Byte 0 can be dropped like any other, so zero has to count as set and show up in the
  // description.
  EXPECT_EQ(f.drop_byte, 0);
  EXPECT_EQ(f.die_after, 4096);
  EXPECT_EQ(f.flood, 5000);
  EXPECT_EQ(f.block_size_k, 3);
  EXPECT_EQ(f.load_address, 0xFFFF8000);
  EXPECT_EQ(describe_faults(f),
            "silent, wake-on-dtr, wake-after=6, crlf, refuse-rate=38400, refuse-rate=115200, stay-slow, "
            "erase-error, erase-ms=7000, load-error, no-flow, flip-bit=10, drop-byte=0, die-after=4096, no-crc, "
            "flood=5000, nul-in-reply, long-values, control-bytes, block-size=3, load-address=0xffff8000, no-echo, no-prompt");
}

TEST(Faults, FlakyCountsLoads) {
  Faults f;
  std::string err;
  ASSERT_TRUE(set_fault("flaky=3", &f, &err)) << err;
  EXPECT_EQ(f.flaky, 3);
  EXPECT_EQ(describe_faults(f), "flaky=3");
  // A bare name gives no count, and the message has to ask for one.
  EXPECT_FALSE(set_fault("flaky", &f, &err));
  EXPECT_NE(err.find("whole number"), std::string::npos) << err;
}

TEST(Faults, NoneAreSetByDefault) {
  const Faults f;
  EXPECT_EQ(describe_faults(f), "");
}

// name becomes part of the test's name, so it must be unique and keep to letters, digits and
// underscores; says is a piece of the message, not the whole.
struct BadCase {
  const char* name;
  const char* knob;
  const char* says;
};

class BadFault : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFault, IsRefusedWithAMessageThatHelps) {
  Faults f;
  std::string err;
  EXPECT_FALSE(set_fault(GetParam().knob, &f, &err));
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  EXPECT_EQ(describe_faults(f), "") << "nothing set";
}

// The same misspelling comes twice to check both ends of the list in the message. 99999999999 is
// past any 32-bit value, and 0x100000000 is the first address that no longer fits.
INSTANTIATE_TEST_SUITE_P(
    Knobs, BadFault,
    ::testing::Values(
        BadCase{"misspelt_lists_the_first", "slient",
                "the faults are: silent, wake-on-dtr, wake-after=N, crlf, refuse-rate=N"},
        BadCase{"misspelt_lists_the_last", "slient", "nul-in-reply, long-values"},
        BadCase{"empty", "", "unknown fault"}, BadCase{"flag_given_a_value", "silent=1", "takes no value"},
        BadCase{"number_missing", "wake-after", "wake-after=N"},
        BadCase{"number_empty", "wake-after=", "whole number"},
        BadCase{"number_negative", "wake-after=-1", "whole number"},
        BadCase{"number_with_letters", "flood=12x", "whole number"},
        BadCase{"number_in_hex", "flip-bit=0x10", "whole number"},
        BadCase{"number_too_big", "die-after=99999999999", "whole number"},
        BadCase{"rate_zero", "refuse-rate=0", "above 0"},
        BadCase{"address_past_32_bits", "load-address=0x100000000", "within 32 bits"},
        BadCase{"address_negative", "load-address=-1", "within 32 bits"},
        BadCase{"address_missing", "load-address", "load-address=N"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace board
