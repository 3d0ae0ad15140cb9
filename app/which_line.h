// When no target answered: which line the port was, and how to choose
// another, as one more point of the no-target text.
#pragma once

#include "serial/device.h"

// Writes the point to standard error for the open `device`, which the
// user named `name` (com1 to com4, or the line itself).
void say_which_line(Device* device, const char* name);
