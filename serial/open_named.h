// Opening the device by the name the user gives (-d, DOWNLOAD): com1 to
// com4 as the driver takes them, or the line itself (/dev/ttyUSB0,
// /dev/serial/by-id/..., socket://, rfc2217://, sim://), which the PC
// wires to a free port first.
#pragma once

#include "serial/device.h"

// 0 when open, -1 when not, as com_open.
int com_open_named(Device* device, const char* name);
