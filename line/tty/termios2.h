// Exact terminal speeds, any rate, through the kernel's termios2.
//
// glibc's speed calls take only the B constants; a rate such as 16457
// (115200 / 7) needs TCSETS2 with BOTHER. Its header clashes with
// <termios.h>, so only termios2.cpp includes it.
#pragma once

#include <cstdint>

namespace line {

// The speed `fd` sends at now, in baud. False when it cannot be read.
bool termios2_get_speed(int fd, int32_t* baud);
// Asks for exactly `baud` in both directions. True when the kernel took the
// request; what the driver made of it is for the caller to read back.
bool termios2_set_speed(int fd, int32_t baud);

// A terminal's settings whole, as the kernel keeps them: modes, control
// characters and the exact speeds, which the termios of <termios.h> loses
// for a rate without a B constant.
struct TtySnapshot {
  alignas(8) unsigned char bytes[64];
};
bool tty_snapshot(int fd, TtySnapshot* s);
// Safe inside a signal handler (one ioctl, retried on EINTR).
bool tty_put_snapshot(int fd, const TtySnapshot& s);

}  // namespace line
