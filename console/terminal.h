// The terminal between keyboard, screen and target, and the console test.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Until ALT-X, or until count × reply_timeout µs pass idle (never, when
// that is negative). The device must be open and is left open.
int terminal(Device* device, int16_t count);
// Shows each key typed until ALT-X, q or Q, or the idle time; closes the
// device if it is open.
int console_test(Device* device, int16_t count);
