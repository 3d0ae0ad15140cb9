// The console test of -test-console: every key typed is shown, printable
// ones as themselves, the others as their code, until ALT-X, q or Q, or
// the idle time.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Until ALT-X, q or Q, or until count × reply_timeout µs pass without a key
// (never, when that is negative). Closes the device if it is open.
int console_test(Device* device, int16_t count);
