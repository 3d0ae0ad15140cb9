/*
 * Names that com_unit_of_name knows open directly; others are wired to a unit first, so unit 3
 * opens com3.
 */
#include "serial/open_named.h"

#include "platform/com_line.h"
#include "serial/com_port.h"

int com_open_named(Device* device, const char* name) {
  if (com_unit_of_name(name) != 0) return com_open(device, name);
  int unit = pc::wire_named_line(name);
  if (unit == 0) return -1;
  char port[] = "com0";
  port[3] = static_cast<char>('0' + unit);
  return com_open(device, port);
}
