// The target's description, on standard output.
#pragma once

#include "serial/device.h"

void print_target_info(Device* device);
