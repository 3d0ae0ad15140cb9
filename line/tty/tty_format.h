// The character format a terminal's c_cflag gives (word length, parity,
// stop bits), as a line reports it.
#pragma once

#include "line/line.h"

namespace line {

// `cflag` is a termios c_cflag; only CSIZE, PARENB, PARODD, CMSPAR and
// CSTOPB count.
LineFormat tty_format(unsigned int cflag);

}  // namespace line
