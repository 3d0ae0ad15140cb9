// The terminal between keyboard, screen and target.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Until ALT-X, or until count × reply_timeout µs pass idle (never, when
// that is negative). The device must be open and is left open.
int terminal(Device* device, int16_t count);
