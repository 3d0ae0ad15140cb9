// What the terminal and the console test share: the idle limit of their
// loops and the key that leaves them.
#pragma once

#include <cstdint>

#include "record/target_info.h"
#include "serial/device.h"
#include "serial/wait_product.h"

inline constexpr int kAltX = 0x2D;  // scan code of X: ALT-X is 0, then this

// Passes of about 1 ms each, count × reply_timeout µs in all; negative
// means no limit.
inline int32_t idle_limit(Device* device, int16_t count) { return wait_product(device->target, count) / 1000; }
