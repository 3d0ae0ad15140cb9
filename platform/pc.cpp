/*
 * Passes the tool's port, interrupt, delay and keyboard calls on to machine(), keeping no state
 * here. Both delays share one call, whose flag says whether a serviced interrupt ends the wait.
 */
#include "platform/pc.h"

#include <cstdio>
#include <cstdlib>

#include "line/tty/tty_registry.h"
#include "platform/machine.h"

namespace pc {

uint8_t inportb(uint16_t port) { return machine().in(port); }
void outportb(uint16_t port, uint8_t value) { machine().out(port, value); }
void disable() { machine().set_interrupt_flag(false); }
void enable() { machine().set_interrupt_flag(true); }
Isr getvect(int vector) { return machine().vector(vector); }
void setvect(int vector, Isr isr) { machine().set_vector(vector, isr); }
void set_break_handler(void (*handler)()) { machine().set_break_handler(handler); }
void delay(uint16_t ms) { machine().delay(ms, false); }
void delay_or_irq(uint16_t ms) { machine().delay(ms, true); }
int kbhit() { return machine().key_hit() ? 1 : 0; }
int getch() { return machine().key_get(); }

// Waiting output is drained first, while the lines are still held. std::exit does not unwind the
// stack, so callers' local objects are not destroyed.
void exit_program(int status) {
  machine().drain_tx();
  std::fflush(nullptr);
  machine().run_exit_hook();
  machine().release_lines();
  line::tty_restore_all();
  std::exit(status);
}

}  // namespace pc
