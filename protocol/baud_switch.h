// Moving target and host together to another line speed.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Asks the target for `rate`, follows on the host, and confirms at the new
// speed that the same target answers. Returns the host's effective rate,
// or 0 when the target refused, the host cannot run at the rate, or no
// confirmation came. Nothing is undone on failure.
int32_t switch_baud(Device* device, int32_t rate);
