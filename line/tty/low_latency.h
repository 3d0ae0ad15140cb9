// A USB serial adapter holds what it receives until its latency timer
// fires (16 ms on FTDI's chips) unless the port asks for low latency, and
// a download waits for the board's flow byte every kFlowEvery bytes, so that
// timer would land on every pause. A host serial line asks for low latency when
// it opens and puts the port's flags back on every way out (through the
// tty registry, with its terminal settings).
#pragma once

#include <string>

namespace line {

// Asks the driver of `fd` (opened from `path`, already in the tty registry)
// for low latency. Where the driver refuses and the adapter's latency timer
// stays above 1 ms, says once what that costs and how to set it for good.
// A pty, or any device whose driver has no serial_struct, is left alone
// without a word.
void ask_low_latency(int fd, const std::string& path);

}  // namespace line
