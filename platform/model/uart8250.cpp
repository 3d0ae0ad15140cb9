#include "platform/model/uart8250.h"

#include <algorithm>

#include "line/notice.h"

namespace pc {
namespace {

// Bytes read ahead from the line; beyond this the line keeps them.
constexpr size_t kRxQueueCap = 4096;

using U = Uart8250;

uint8_t lcr_from_format(const line::LineFormat& f) {
  uint8_t lcr = static_cast<uint8_t>(std::clamp(f.data_bits, 5, 8) - 5);
  if (f.stop_bits == 2) lcr |= U::kLcrStop2;
  switch (f.parity) {
    case 'O': lcr |= U::kLcrParity; break;
    case 'E': lcr |= U::kLcrParity | U::kLcrEven; break;
    case 'M': lcr |= U::kLcrParity | U::kLcrStick; break;
    case 'S': lcr |= U::kLcrParity | U::kLcrEven | U::kLcrStick; break;
    default: break;
  }
  return lcr;
}

}  // namespace

void Uart8250::attach(std::unique_ptr<line::Line> line) {
  line_ = std::move(line);
  rx_.clear();
  rx_times_ = line::ByteTimes{};
  data_ready_ = overrun_ = thr_full_ = false;
  int32_t speed = line_->speed();
  // A line that cannot tell its speed gets the latch's at the first close.
  int32_t div = speed > 0 ? (kClockBaud + speed / 2) / speed : 12;
  divisor_ = static_cast<uint16_t>(std::clamp(div, 1, 65535));
  latch_written_ = speed_given_ = false;
  refused_rate_ = 0;
  lcr_ = lcr_from_format(line_->format());
  mcr_ = static_cast<uint8_t>((line_->dtr() ? kMcrDtr : 0) | (line_->rts() ? kMcrRts : 0));
  ier_ = 0;
  update_irq();
}

void Uart8250::detach() { line_.reset(); }

void Uart8250::reattach(std::unique_ptr<line::Line> line) {
  line_ = std::move(line);
  rx_.clear();
  rx_times_ = line::ByteTimes{};
  data_ready_ = overrun_ = thr_full_ = false;
  if (speed_given_) line_->set_speed(rate());
  line_->set_dtr(mcr_ & kMcrDtr);
  update_irq();
}

void Uart8250::update_irq() { irq_ = rx_interrupt_armed() && data_ready_; }

int32_t Uart8250::rate() const { return std::max(1, kClockBaud / (divisor_ ? divisor_ : 65536)); }

int Uart8250::frame_bits() const {
  return 1 + 5 + (lcr_ & kLcrWordLength) + ((lcr_ & kLcrParity) ? 1 : 0) + ((lcr_ & kLcrStop2) ? 2 : 1);
}

void Uart8250::apply_speed() {
  latch_written_ = false;
  speed_given_ = true;
  if (!line_ || divisor_ == 0) return;
  int32_t rate = this->rate();
  if (line_->set_speed(rate)) {
    refused_rate_ = 0;
  } else if (rate != refused_rate_) {
    refused_rate_ = rate;
    line::notice("%s: the line cannot run at %d baud; it keeps its speed", line_->name().c_str(),
                 static_cast<int>(rate));
  }
}

bool Uart8250::rx_room() const { return line_ && rx_.size() < kRxQueueCap; }

void Uart8250::take_due(uint64_t now_us) {
  while (!rx_.empty() && rx_.front().due_us <= now_us) {
    if (data_ready_) {
      // RBR is still full: an armed interrupt will have it read soon.
      if (rx_interrupt_armed()) break;
      overrun_ = true;
    }
    rbr_ = rx_.front().value;
    data_ready_ = true;
    rx_.pop_front();
  }
  update_irq();
}

void Uart8250::pump_rx(uint64_t now_us) {
  if (!rx_room()) return;
  uint8_t buf[512];
  size_t room = std::min(sizeof buf, kRxQueueCap - rx_.size());
  size_t n = line_->receive(now_us, buf, room);
  for (size_t i = 0; i < n; ++i) {
    last_due_us_ = std::max(now_us, last_due_us_ + rx_times_.next(rate(), frame_bits()));
    rx_.push_back({last_due_us_, buf[i]});
  }
}

void Uart8250::pump_tx(uint64_t now_us) {
  if (thr_full_ && (!line_ || line_->send(now_us, thr_))) thr_full_ = false;
}

uint64_t Uart8250::next_event_us(uint64_t now_us) const {
  if (!line_) return line::kNever;
  // With its queue full the UART takes nothing from the line, so the
  // line's next byte is no reason to wake before there is room (a far end
  // faster than the port would hold the clock still); a byte waiting to go
  // out still is.
  uint64_t next = rx_room() || thr_full_ ? line_->next_event_us(now_us) : line::kNever;
  // A byte held back for the handler is not due for the clock's sake.
  if (!rx_.empty() && !(data_ready_ && rx_interrupt_armed())) next = std::min(next, rx_.front().due_us);
  return next;
}

uint8_t Uart8250::read(int reg, uint64_t now_us) {
  if (!line_) return 0xFF;
  switch (reg & 7) {
    case kRbrThr:
      if (dlab()) return static_cast<uint8_t>(divisor_ & 0xFF);
      {
        uint8_t v = rbr_;
        data_ready_ = false;
        take_due(now_us);  // the next byte, if one is due already
        return v;
      }
    case kIer:
      return dlab() ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
    case kIir:
      return irq_ ? kIirRxData : kIirNone;
    case kLcr:
      return lcr_;
    case kMcr:
      return mcr_;
    case kLsr: {
      pump_tx(now_us);
      uint8_t lsr = thr_full_ ? 0 : (kLsrThre | kLsrTemt);
      if (data_ready_) lsr |= kLsrDr;
      if (overrun_) lsr |= kLsrOe;
      overrun_ = false;
      return lsr;
    }
    case kMsr:
      return kMsrCts | kMsrDsr | kMsrDcd;  // a line that is there
    default:
      return scr_;
  }
}

void Uart8250::write(int reg, uint8_t value, uint64_t now_us) {
  if (!line_) return;
  switch (reg & 7) {
    case kRbrThr:
      if (dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        latch_written_ = true;
        return;
      }
      thr_ = value;  // a byte still held is overwritten, as on the chip
      thr_full_ = true;
      pump_tx(now_us);
      return;
    case kIer:
      if (dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        latch_written_ = true;
        return;
      }
      ier_ = value & kIerSources;
      take_due(now_us);  // a byte held for the handler may overrun now
      return;
    case kLcr: {
      bool was_dlab = dlab();
      lcr_ = value;
      // Closing the latch after writing it sets the line's speed, every
      // time; so does the first close, whatever the line started at.
      if (was_dlab && !dlab() && (latch_written_ || !speed_given_)) apply_speed();
      return;
    }
    case kMcr: {
      bool dtr_was = mcr_ & kMcrDtr;
      mcr_ = value & kMcrBits;
      if (dtr_was != bool(mcr_ & kMcrDtr)) line_->set_dtr(mcr_ & kMcrDtr);
      take_due(now_us);
      return;
    }
    case kScr:
      scr_ = value;
      return;
    default:
      return;  // FCR, LSR, MSR: nothing the tool relies on
  }
}

}  // namespace pc
