#include "platform/sim.h"

#include "platform/machine.h"

namespace pc::sim {

void use_virtual_clock(uint64_t limit_us) {
  replace_machine(make_virtual_clock(0));
  machine().set_time_limit(limit_us);
}

void use_real_clock() { replace_machine(make_real_clock()); }

void attach_line(int unit, std::unique_ptr<line::Line> l) { machine().attach_line(unit, std::move(l)); }
void detach_line(int unit) { machine().detach_line(unit); }
void set_keyboard(std::unique_ptr<Keyboard> keyboard) { machine().set_keyboard(std::move(keyboard)); }
void set_exit_hook(void (*hook)()) { machine().set_exit_hook(hook); }

void reset() { replace_machine(make_virtual_clock(0)); }

uint64_t now_us() { return machine().now_us(); }
const Stats& stats() { return machine().stats(); }
void clear_stats() { machine().stats() = Stats{}; }

UartView uart(int unit) {
  const Uart8250& u = machine().uart_model(unit);
  UartView v;
  v.present = u.present();
  v.ier = u.ier();
  v.lcr = u.lcr();
  v.mcr = u.mcr();
  v.divisor = u.divisor();
  v.rx_pending = u.rx_pending();
  return v;
}

uint8_t pic_mask() { return machine().pic().mask(); }
bool pic_in_service() { return machine().pic().in_service(); }
bool interrupt_flag() { return machine().interrupt_flag(); }
Isr original_vector(int vector) { return bios_vector(vector); }
int com_vector(int unit) { return Pic8259::vector_of(kComWiring[unit].irq); }

}  // namespace pc::sim
