// One command to the target's monitor and its reply: the command goes out a
// character at a time, paced by what comes back, and the reply is gathered
// until the line has stayed quiet for a whole wait.
#pragma once

#include <cstdint>

#include "serial/device.h"

inline constexpr int kReplyBytes = 4096;
inline constexpr int32_t kCharPause = 20000;  // µs before each command character

// Sends `command` (may be empty) and returns the reply: every byte received
// until one wait of count × reply_timeout µs passed without one (|count| ms
// for a negative count), at most kReplyBytes, a NUL byte shown as '?'. The
// text lives in one static buffer and is valid until the next exchange.
const char* exchange(Device* device, const char* command, int16_t count);

// The position just behind the first `key` in `text`, or null.
const char* find_after(const char* text, const char* key);
