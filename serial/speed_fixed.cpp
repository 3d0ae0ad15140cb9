/*
 * Asks the host about the line only while the port is open.
 */
#include "serial/speed_fixed.h"

#include "platform/com_line.h"

int com_speed_fixed(Device* device) {
  if (device->unit == 0) return 0;
  return pc::line_speed_fixed(device->unit) ? 1 : 0;
}
