// The COM port driver: interrupt-driven receive into the ring, polled
// transmit, DTR, traffic logs, and the way out on Ctrl-Break.
#pragma once

#include <cstdint>

#include "serial/device.h"

// The COM number of a name the driver takes ("com1" to "com4"), or 0.
int16_t com_unit_of_name(const char* name);
int com_open(Device* device, const char* name);
void com_close(Device* device);
void com_close_unit(int16_t unit);
int com_getc(Device* device, int16_t count);
int com_write(Device* device, const char* bytes, int16_t length);
int com_flush(Device* device);
void com_set_dtr(Device* device, int on);

void com_isr();
[[noreturn]] void on_ctrl_break();
// The way out when the port's line has gone: the port shut as at a break,
// the line named, status 1.
[[noreturn]] void on_line_gone(Device* device);
