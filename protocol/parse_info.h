// The target's answer to "i", read into the TargetInfo.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Fills the description fields from the keys in `reply`, raises the line
// speeds for a known board, and tries each offered load rate on the host,
// which is left at 19200 baud whenever a rate list was read. Returns 1
// when the reply names a target ("Target:"), else 0.
int16_t parse_target_info(Device* device, const char* reply);
