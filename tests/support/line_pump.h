// Drives a real-time line outside the machine, the way the machine's waits
// do: flush_out, one poll for what wait_for asks, on_ready with what came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "line/line.h"

namespace test {

// The machine's clock: monotonic microseconds.
uint64_t monotonic_us();
// One wait of at most `ms`, or until the line's next event.
void pump_once(line::Line& l, int ms);
// Waits until the line has finished opening; true when it opened.
bool finish_opening(line::Line& l);
// Keeps the line going for about `ms`.
void pump_for(line::Line& l, int ms);
// Takes what the line has received until `count` bytes have come or a few
// seconds have passed.
std::string receive_from(line::Line& l, size_t count);

}  // namespace test
