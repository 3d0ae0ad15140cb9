// Waking the target's monitor and asking it what it is.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Up to 55 attempts, DTR toggled between them, each reply parsed until one
// names a target. The countdown shows from the first failed attempt when
// `talk` is set, else from the fifth; it is cleared at the end. Returns 1
// when a target answered with its description, 0 when none did.
int16_t identify_target(Device* device, int16_t talk);
