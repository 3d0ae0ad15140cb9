#include "tests/harness/sim.h"

#include "line/notice.h"
#include "platform/machine.h"

namespace pc::sim {
namespace {

void limit_reached(uint64_t now_us) {
  line::notice("virtual time limit reached at %llu ms", static_cast<unsigned long long>(now_us / 1000));
  exit_program(99);
}

// What the test counts on the machine it made: the counters the host
// fills, and the I/O cycles at the last clear.
struct Watch {
  Stats stats;
  uint64_t cycles_at_clear = 0;
  bool counting = false;  // the machine counts into `stats`
};
Watch watch;

// Counting starts afresh on a fresh machine, or at the first look at a
// machine no test made.
Watch& watched() {
  if (!watch.counting) {
    watch = Watch{};
    watch.counting = true;
    machine().host().count_into(&watch.stats);
  }
  return watch;
}

uint64_t io_cycles() {
  VirtualClock* clock = machine().virtual_clock();
  return clock ? clock->io_cycles() : 0;
}

// A fresh machine on `clock`, watched by the test.
void fresh_machine(std::unique_ptr<Clock> clock) {
  replace_machine(std::move(clock));
  watch.counting = false;
  watched();
}

}  // namespace

void use_virtual_clock(uint64_t limit_us) {
  fresh_machine(make_virtual_clock(0));
  machine().virtual_clock()->set_limit(limit_us, limit_reached);
}

void use_real_clock() { fresh_machine(make_real_clock()); }
void reset() { fresh_machine(make_virtual_clock(0)); }

void attach_line(int unit, std::unique_ptr<line::Line> l) { machine().lines().attach(unit, std::move(l)); }
void detach_line(int unit) { machine().lines().detach(unit); }
void set_keyboard(std::unique_ptr<Keyboard> keyboard) { machine().host().set_keyboard(std::move(keyboard)); }
void set_exit_hook(void (*hook)()) { machine().at_end(hook); }

uint64_t now_us() { return machine().host().clock().now_us(); }

void wait_as_host() {
  if (VirtualClock* clock = machine().virtual_clock()) clock->wait_as_host();
}
uint64_t waits() {
  VirtualClock* clock = machine().virtual_clock();
  return clock ? clock->waits() : 0;
}
void at(uint64_t at_us, std::function<void()> happen) {
  if (VirtualClock* clock = machine().virtual_clock()) clock->at(at_us, std::move(happen));
}

const Stats& stats() {
  Watch& w = watched();
  w.stats.port_accesses = io_cycles() - w.cycles_at_clear;
  return w.stats;
}

void clear_stats() {
  Watch& w = watched();
  w.stats = Stats{};
  w.cycles_at_clear = io_cycles();
}

UartView uart(int unit) {
  const Uart8250& u = machine().hardware().uart(unit);
  UartView v;
  v.present = u.present();
  v.ier = u.ier();
  v.lcr = u.lcr();
  v.mcr = u.mcr();
  v.divisor = u.divisor();
  v.rx_pending = u.rx_pending();
  return v;
}

uint8_t pic_mask() { return machine().hardware().pic().mask(); }
bool pic_in_service() { return machine().hardware().pic().in_service(); }
bool interrupt_flag() { return machine().hardware().interrupt_flag(); }
Isr original_vector(int vector) { return bios_vector(vector); }
int com_vector(int unit) { return Pic8259::vector_of(kComWiring[unit].irq); }

}  // namespace pc::sim
