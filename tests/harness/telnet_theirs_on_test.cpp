// The look at the other side's options tells an option on from one only
// asked for, and leaves the table it looks at as it was.
#include "tests/harness/telnet_theirs_on.h"

#include <gtest/gtest.h>

#include <vector>

#include "line/net/telnet_codec.h"
#include "tests/support/hex_bytes.h"

namespace line::telnet {
namespace {

TEST(TelnetTheirsOn, OnlyAnOptionAgreedIsOnAndLookingChangesNothing) {
  Options o({}, {kOptBinary});
  std::vector<uint8_t> out;
  EXPECT_FALSE(theirs_on(o, kOptBinary)) << "off";
  o.request(kOptBinary, &out);
  EXPECT_FALSE(theirs_on(o, kOptBinary)) << "asked, not answered";
  EXPECT_EQ(o.receive(kWill, kOptBinary, &out), Options::Outcome::enabled);
  EXPECT_TRUE(theirs_on(o, kOptBinary)) << "agreed";
  EXPECT_TRUE(theirs_on(o, kOptBinary)) << "a second look sees the same";
  out.clear();
  EXPECT_EQ(o.receive(kWont, kOptBinary, &out), Options::Outcome::disabled) << "the look turned nothing off";
  EXPECT_EQ(test::hex_bytes(out), "FF FE 00");
  EXPECT_FALSE(theirs_on(o, kOptBinary)) << "turned off";
}

}  // namespace
}  // namespace line::telnet
