// The one way the stand-in PC and its lines speak to the user: a line on
// standard error that starts with "vantrel: ", flushed at once, so that it
// stands before whatever the tool itself says next.
#pragma once

namespace line {

void notice(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace line
