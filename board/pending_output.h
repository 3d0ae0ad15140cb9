// Bytes waiting to go out on a descriptor that does not block: written as
// far as it takes them now, the rest kept for when poll says POLLOUT.
#pragma once

#include <string>

namespace board {

// Writes what it can of *pending to `fd` and drops what went. True when the
// rest simply waits (or nothing is left); false with "write: REASON" in *why
// when the descriptor failed.
bool write_pending(int fd, std::string* pending, std::string* why);

}  // namespace board
