/*
 * Runs one COM port at a time. com_open hooks the port's vector and lets its interrupts through;
 * from then on com_isr puts received bytes into rx_ring and com_getc takes them out, while
 * com_write feeds the UART directly. The open port's number is held both in the Device and in
 * rx_ring, since the interrupt and break handlers are given no Device. Every way out goes through
 * com_close_unit, which gives the old vector back.
 */
#include "serial/com_port.h"

#include <cstdio>

#include "platform/pc.h"
#include "record/target_info.h"
#include "report/run_error.h"
#include "serial/line_loss.h"
#include "serial/port_table.h"
#include "serial/rx_ring.h"
#include "serial/traffic_log.h"
#include "serial/wait_product.h"

RxRing rx_ring;

// "com" and one digit 1 to 4, nothing more; 0 for any other name.
int16_t com_unit_of_name(const char* name) {
  // The tests run left to right and stop at the first mismatch, so a short name is not read past
  // its end.
  if (name[0] != 'c' || name[1] != 'o' || name[2] != 'm') return 0;
  if (name[3] < '1' || name[3] > '4' || name[4] != '\0') return 0;
  return static_cast<int16_t>(name[3] - '0');
}

int com_open(Device* device, const char* name) {
  int16_t unit = com_unit_of_name(name);
  if (unit == 0) return -1;
  const PortEntry& port = port_table[unit];
  // No UART answers at an address where nothing is fitted: every register
  // reads 0xFF. Refuse such a port before anything is changed.
  if (pc::inportb(port.io_base + kLsr) == 0xFF) return -1;

  rx_ring.head = 0;
  rx_ring.tail = 0;
  // Set before the vector is hooked: com_isr finds its port's registers through this number.
  rx_ring.active_unit = unit;
  device->unit = unit;

  pc::set_break_handler(on_ctrl_break);
  // The old vector must be read before the next line replaces it, or closing could not restore it.
  rx_ring.saved_vector = pc::getvect(port.vector);
  pc::setvect(port.vector, com_isr);

  // Drop a byte or a line status left over from earlier traffic.
  pc::inportb(port.io_base + kRbr);
  pc::inportb(port.io_base + kLsr);

  // The path opens from the outside in, OUT2, then the controller's mask, then the UART, so no
  // receive interrupt comes before the handler and ring are ready.
  pc::outportb(port.io_base + kMcr, pc::inportb(port.io_base + kMcr) | kMcrOut2);
  pc::outportb(kPicMask, pc::inportb(kPicMask) & ~port.irq_mask);
  pc::outportb(port.io_base + kIer, kIerRxData);
  return 0;
}

void com_close_unit(int16_t unit) {
  if (unit == 0) return;
  const PortEntry& port = port_table[unit];
  // Shut the sources first (UART, controller, OUT2), then give the vector back.
  pc::outportb(port.io_base + kIer, 0x00);
  pc::outportb(kPicMask, pc::inportb(kPicMask) | port.irq_mask);
  pc::outportb(port.io_base + kMcr, pc::inportb(port.io_base + kMcr) & ~kMcrOut2);
  pc::setvect(port.vector, rx_ring.saved_vector);
  // With 0 here, a second close through the ring's number returns at the first test.
  rx_ring.active_unit = 0;
  rx_ring.head = 0;
  rx_ring.tail = 0;
}

void com_close(Device* device) {
  com_close_unit(device->unit);
  device->unit = 0;
}

int com_getc(Device* device, int16_t count) {
  // Each turn without a byte takes 1000 off: 3000 allows three waits, while 0 or less gives a
  // single look at the ring.
  int32_t budget = wait_product(device->target, count);
  for (;;) {
    if (rx_ring.head != rx_ring.tail) {
      uint8_t byte = rx_ring.data[rx_ring.tail];
      rx_ring.tail = static_cast<int16_t>((rx_ring.tail + 1) % kRingSize);
      log_byte(device->target->rx_log, kRxLogName, byte);
      return byte;
    }
    if (budget <= 0) return -1;
    // Reached only with the ring empty, so bytes already received are handed out before a lost
    // line ends the run.
    if (com_loss_ends_run(device)) on_line_gone(device);
    pc::delay_or_irq(1);
    budget -= 1000;
    if (budget == 0) return -1;
  }
}

int com_write(Device* device, const char* bytes, int16_t length) {
  const PortEntry& port = port_table[device->unit];
  for (int16_t i = 0; i < length; ++i) {
    if (com_loss_ends_run(device)) on_line_gone(device);
    log_byte(device->target->tx_log, kTxLogName, static_cast<uint8_t>(bytes[i]));
    while (!(pc::inportb(port.io_base + kLsr) & kLsrThre)) {
    }
    pc::outportb(port.io_base + kThr, static_cast<uint8_t>(bytes[i]));
  }
  return 0;
}

int com_flush(Device* device) {
  const PortEntry& port = port_table[device->unit];
  // With the UART's interrupt off, com_isr cannot move head between the two resets.
  pc::outportb(port.io_base + kIer, 0x00);
  rx_ring.head = 0;
  rx_ring.tail = 0;
  pc::outportb(port.io_base + kIer, kIerRxData);
  return 0;
}

void com_set_dtr(Device* device, int on) {
  const PortEntry& port = port_table[device->unit];
  // Only bit 0 of `on` counts, and the other MCR bits, OUT2 among them, stay as they are.
  pc::outportb(port.io_base + kMcr, (pc::inportb(port.io_base + kMcr) & ~kMcrDtr) | (on & kMcrDtr));
}

void com_isr() {
  const PortEntry& port = port_table[rx_ring.active_unit];
  // Reading the byte also clears the UART's request, so it comes before the end of interrupt.
  rx_ring.data[rx_ring.head] = pc::inportb(port.io_base + kRbr);
  pc::outportb(kPicCommand, kPicEoi);
  rx_ring.head = static_cast<int16_t>((rx_ring.head + 1) % kRingSize);
}

void on_ctrl_break() {
  com_close_unit(rx_ring.active_unit);
  std::fputs("\nUser abort!\n", stderr);
  note_run_error(RunError::user_abort);
  pc::exit_program(1);
}

void on_line_gone(Device* device) {
  com_close_unit(rx_ring.active_unit);
  device->unit = 0;
  std::fprintf(stderr, "\nError: The line to the target has gone: %s\n", device->target->device_name);
  note_run_error(RunError::line_gone);
  pc::exit_program(1);
}
