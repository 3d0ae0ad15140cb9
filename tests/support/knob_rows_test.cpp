/*
 * Checks that rows cover knobs by whole name, with or without a value, and that the last listed
 * knob is not lost.
 */
#include "tests/support/knob_rows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool has(const std::vector<std::string>& v, const std::string& s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(KnobRows, AKnobIsCoveredByItsNameWithOrWithoutAValue) {
  const std::vector<std::string> none = test::knobs_without_row({""});
  EXPECT_TRUE(has(none, "silent"));
  EXPECT_TRUE(has(none, "wake-after")) << "named without its =N";
  EXPECT_TRUE(has(none, "no-prompt")) << "the last knob too";

  const std::vector<std::string> some = test::knobs_without_row({"silent", "wake-after=3"});
  EXPECT_FALSE(has(some, "silent"));
  EXPECT_FALSE(has(some, "wake-after"));
  // Exactly two fewer: the value after '=' neither hides the match nor counts as another knob.
  EXPECT_EQ(some.size(), none.size() - 2);
  EXPECT_TRUE(has(test::knobs_without_row({"wake"}), "wake-after")) << "a part of a name covers nothing";
}

}  // namespace
