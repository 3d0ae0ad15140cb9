// Keyboard, screen and clock for the terminal mode and the waits of the
// protocol. The screen is standard error.
#pragma once

#include <cstdint>

#include "serial/device.h"

// A key within count × reply_timeout µs, or -1. Keys without a character
// code come as 0 and then their scan code.
int key_wait(Device* device, int16_t count);
// Puts the bytes on the screen as they stand, at once.
int console_write(Device* device, const char* bytes, int16_t length);
// Sleeps the whole milliseconds that cover `microseconds`.
void sleep_us(int32_t microseconds);
