// Line speed of the open port: the nearest divisor within 3%, or a report.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Sets the rate (0: only reports it). Returns the rate the divisor latch
// gives afterwards, or -1 when the port is closed or no divisor comes
// within 3%; the port is then untouched.
int32_t com_set_baud(Device* device, int32_t rate);
// The rate com_set_baud last gave (0: none), without a look at the port,
// whose accesses take bus time: for the receipt.
int32_t com_baud_seen();
