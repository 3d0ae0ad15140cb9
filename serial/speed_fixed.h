// Whether the open device's line can follow the target to another speed:
// over raw TCP the server's port keeps its own, whatever the UART is set to.
#pragma once

#include "serial/device.h"

// 1 when the line's speed is not the port's to change, else 0 (and 0 for
// a closed device).
int com_speed_fixed(Device* device);
