/*
 * Runs a table of c_cflag values through tty_format and compares the three fields of each result.
 */
#include "line/tty/tty_format.h"

#include <termios.h>

#include <gtest/gtest.h>

namespace line {
namespace {

TEST(TtyFormat, EveryWordLengthParityAndStopBits) {
  struct Case {
    unsigned int cflag;
    LineFormat expected;
  };
  // The first row also sets CREAD, CLOCAL and a speed, which must not show in the result.
  const Case cases[] = {
      {CS8 | CREAD | CLOCAL | B9600, {8, 'N', 1}},
      {CS7 | PARENB, {7, 'E', 1}},
      {CS7 | PARENB | PARODD, {7, 'O', 1}},
      {CS8 | PARENB | PARODD | CMSPAR, {8, 'M', 1}},
      {CS8 | PARENB | CMSPAR, {8, 'S', 1}},
      {CS6 | CSTOPB, {6, 'N', 2}},
      {CS5 | PARENB | CSTOPB, {5, 'E', 2}},
      {CS8 | PARODD | CMSPAR, {8, 'N', 1}},  // parity bits without PARENB
  };
  for (const Case& c : cases) {
    // Names the failing row by its flags, printed as a number.
    SCOPED_TRACE(c.cflag);
    LineFormat f = tty_format(c.cflag);
    EXPECT_EQ(f.data_bits, c.expected.data_bits);
    EXPECT_EQ(f.parity, c.expected.parity);
    EXPECT_EQ(f.stop_bits, c.expected.stop_bits);
  }
}

}  // namespace
}  // namespace line
