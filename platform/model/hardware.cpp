#include "platform/model/hardware.h"

namespace pc {
namespace {

// Interrupts one point may take; a handler that never clears its cause
// would otherwise hold the machine for good.
constexpr int kMaxInterruptsPerPoint = 8192;

}  // namespace

Hardware::Hardware(Isr (*power_on_vector)(int n)) {
  for (int n = 0; n < 256; ++n) vectors_[n] = power_on_vector(n);
}

void Hardware::attach_line(int unit, std::unique_ptr<line::Line> line) {
  uarts_[unit].attach(std::move(line));
  relist();
}

void Hardware::detach_line(int unit) {
  uarts_[unit].detach();
  relist();
}

bool Hardware::release_lines() {
  bool whole = true;
  for (int unit = 1; unit <= kComUnits; ++unit) {
    if (line::Line* l = uarts_[unit].line()) whole = l->let_go() && whole;
    uarts_[unit].detach();
  }
  relist();
  return whole;
}

void Hardware::relist() {
  live_count_ = 0;
  for (int unit = 1; unit <= kComUnits; ++unit)
    if (uarts_[unit].present()) live_[live_count_++] = unit;
}

Hardware::Taken Hardware::take(uint8_t raised, uint64_t now_us) {
  Taken taken;
  for (int n = 0; n < kMaxInterruptsPerPoint; ++n) {
    if (n > 0) raised = raised_lines(now_us);
    if (raised == 0 || !if_ || handler_depth_ > 0) break;
    int irq = pic_.next_irq(raised);
    if (irq < 0) break;
    ++taken.interrupts;
    for (int unit = 1; unit <= kComUnits; ++unit)
      if (kComWiring[unit].irq == irq && uarts_[unit].dlab()) ++taken.in_dlab;
    pic_.acknowledge();
    if_ = false;  // the interrupt gate clears IF; IRET sets it again
    ++handler_depth_;
    vectors_[Pic8259::vector_of(irq)]();
    --handler_depth_;
    if_ = true;
  }
  return taken;
}

}  // namespace pc
