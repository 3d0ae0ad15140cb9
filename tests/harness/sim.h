// Controls of the stand-in PC for tests, fuzz targets and the bench: the
// virtual clock, what each COM port is wired to, the keyboard, what the
// machine counted, and a look at the models' registers. The programs never
// link this.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "line/line.h"
#include "platform/host/keyboard.h"
#include "platform/host/stats.h"
#include "platform/pc.h"

namespace pc::sim {

// Puts the machine on the virtual clock. A run that is still going at
// `limit_us` of virtual time is stopped with a message and status 99, so
// that a test that would wait forever fails instead.
void use_virtual_clock(uint64_t limit_us = UINT64_MAX);
// A fresh machine on the host's clock: for tests with host devices.
void use_real_clock();
// Wires COM`unit` (1 to 4) to `line` instead of what VANTREL_COMn names.
void attach_line(int unit, std::unique_ptr<line::Line> line);
// Marks COM`unit` as absent, as if its line could not be opened.
void detach_line(int unit);
void set_keyboard(std::unique_ptr<Keyboard> keyboard);
// Called by the program's end after the streams are flushed and before the
// lines are let go: where a test reads the machine's end state.
void set_exit_hook(void (*hook)());
// A fresh machine on the virtual clock: for in-process tests, one after
// the other.
void reset();

uint64_t now_us();

// The virtual clock waits as the host's does: the machine sleeps once
// through steps in which nothing can happen, as it must where each
// wake-up costs. waits() counts the waits that let time pass.
void wait_as_host();
uint64_t waits();
// At `at_us` of virtual time `happen` runs: something the machine cannot
// know of ahead, such as a far end writing to a descriptor.
void at(uint64_t at_us, std::function<void()> happen);

// What the machine counted since the last clear (Stats, on the virtual
// clock: a real run counts nothing).
const Stats& stats();
void clear_stats();

struct UartView {
  bool present = false;
  uint8_t ier = 0, lcr = 0, mcr = 0;
  uint16_t divisor = 0;
  size_t rx_pending = 0;  // bytes received that the UART has not handed on
};
UartView uart(int unit);
uint8_t pic_mask();
bool pic_in_service();
bool interrupt_flag();
// The handler a vector held when the machine started (the "BIOS" one).
Isr original_vector(int vector);
// The vector COM`unit`'s interrupt line leads to, as the PC is wired.
int com_vector(int unit);

}  // namespace pc::sim
