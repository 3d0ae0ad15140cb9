/*
 * Masks the format bits out of a c_cflag, so speed and control bits change nothing.
 */
#include "line/tty/tty_format.h"

#include <termios.h>

namespace line {

LineFormat tty_format(unsigned int cflag) {
  // Without PARENB, parity keeps the default of LineFormat, which the test expects to be 'N'.
  LineFormat f;
  switch (cflag & CSIZE) {
    case CS5: f.data_bits = 5; break;
    case CS6: f.data_bits = 6; break;
    case CS7: f.data_bits = 7; break;
    default: f.data_bits = 8; break;
  }
  // PARODD and CMSPAR mean nothing without PARENB.
  if (cflag & PARENB) {
    bool odd = cflag & PARODD;
    if (cflag & CMSPAR) {
      f.parity = odd ? 'M' : 'S';
    } else {
      f.parity = odd ? 'O' : 'E';
    }
  }
  f.stop_bits = (cflag & CSTOPB) ? 2 : 1;
  return f;
}

}  // namespace line
