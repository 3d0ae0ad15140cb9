// One file argument: "name", "name@address" or "name,address".
#pragma once

#include <cstdint>

#include "serial/device.h"

// Splits off the address (the last "@", else the last ","; the separator
// becomes the NUL that ends the name), opens the file, announces it and
// loads it; `address` serves an argument that names none. A -v clears
// `quiet`. Returns 1 when the file was loaded and every block's CRC
// matched, 0 otherwise, after a message.
int download_argument(Device* device, char* argument, int32_t address, int16_t no_erase, int16_t quiet);
