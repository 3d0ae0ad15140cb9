/*
 * Requests the new speed at the old one, moves the host, then looks for the target's name in a
 * reply at the new speed.
 */
#include "protocol/baud_switch.h"

#include <cstdio>

#include "protocol/exchange.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"

namespace {

// "\ndev tty0 -2147483648 8N1\n" and its NUL.
char command[27];

}  // namespace

int32_t switch_baud(Device* device, int32_t rate) {
  std::snprintf(command, sizeof command, "\ndev tty0 %ld 8N1\n", dec32(rate));
  const char* reply = exchange(device, command, 1);
  if (find_after(reply, "not supported")) return 0;
  // The host may settle on a nearby rate, as 57600 for 57000.
  int32_t effective = com_set_baud(device, rate);
  if (effective <= 0) return 0;
  reply = exchange(device, "i \n", 1);
  if (!find_after(reply, device->target->target_name)) return 0;
  return effective;
}
