#include "platform/uart8250.h"

#include <algorithm>

namespace pc {
namespace {

constexpr int32_t kClockBaud = 115200;  // 1.8432 MHz / 16
// Bytes read ahead from the line; beyond this the line keeps them.
constexpr size_t kRxQueueCap = 4096;

uint8_t lcr_from_format(const line::LineFormat& f) {
  uint8_t lcr = static_cast<uint8_t>(std::clamp(f.data_bits, 5, 8) - 5);
  if (f.stop_bits == 2) lcr |= 0x04;
  switch (f.parity) {
    case 'O': lcr |= 0x08; break;
    case 'E': lcr |= 0x18; break;
    case 'M': lcr |= 0x28; break;
    case 'S': lcr |= 0x38; break;
    default: break;
  }
  return lcr;
}

}  // namespace

void Uart8250::attach(std::unique_ptr<line::Line> line) {
  line_ = std::move(line);
  rx_.clear();
  data_ready_ = overrun_ = thr_full_ = false;
  int32_t speed = line_->speed();
  int32_t div = speed > 0 ? (kClockBaud + speed / 2) / speed : 12;
  divisor_ = applied_divisor_ = static_cast<uint16_t>(std::clamp(div, 1, 65535));
  lcr_ = lcr_from_format(line_->format());
  mcr_ = static_cast<uint8_t>((line_->dtr() ? kMcrDtr : 0) | (line_->rts() ? kMcrRts : 0));
  ier_ = 0;
}

void Uart8250::detach() { line_.reset(); }

uint64_t Uart8250::char_time_us() const {
  int bits = 1 + 5 + (lcr_ & 0x03) + ((lcr_ & 0x08) ? 1 : 0) + ((lcr_ & 0x04) ? 2 : 1);
  uint64_t div = divisor_ ? divisor_ : 65536;
  return static_cast<uint64_t>(bits) * 1000000u * div / kClockBaud;
}

void Uart8250::apply_speed() {
  if (!line_ || divisor_ == 0 || divisor_ == applied_divisor_) return;
  applied_divisor_ = divisor_;
  line_->set_speed(kClockBaud / divisor_);
}

bool Uart8250::irq() const { return (ier_ & 0x01) && data_ready_ && (mcr_ & kMcrOut2); }

bool Uart8250::wants_rx() const { return line_ && rx_.size() < kRxQueueCap; }

void Uart8250::take_due(uint64_t now_us) {
  while (!rx_.empty() && rx_.front().due_us <= now_us) {
    if (data_ready_) {
      // RBR is still full. While its interrupt is on, the byte waits for
      // the handler; with it off nobody will come, and the chip overwrites.
      if (ier_ & 0x01) return;
      overrun_ = true;
    }
    rbr_ = rx_.front().value;
    data_ready_ = true;
    rx_.pop_front();
  }
}

void Uart8250::pump_rx(uint64_t now_us, bool fd_ready) {
  if (!wants_rx()) return;
  if (line_->wait_fd() >= 0 && !fd_ready) return;
  uint8_t buf[512];
  size_t room = std::min(sizeof buf, kRxQueueCap - rx_.size());
  size_t n = line_->receive(now_us, buf, room);
  uint64_t step = char_time_us();
  for (size_t i = 0; i < n; ++i) {
    last_due_us_ = std::max(now_us, last_due_us_ + step);
    rx_.push_back({last_due_us_, buf[i]});
  }
}

void Uart8250::pump_tx(uint64_t now_us) {
  if (thr_full_ && (!line_ || line_->send(now_us, thr_))) thr_full_ = false;
}

uint64_t Uart8250::next_event_us(uint64_t now_us) const {
  if (!line_) return line::kNever;
  uint64_t next = line_->next_event_us(now_us);
  if (!rx_.empty() && !(data_ready_ && (ier_ & 0x01))) next = std::min(next, rx_.front().due_us);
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
      return ((ier_ & 0x01) && data_ready_) ? 0x04 : 0x01;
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
      return 0xB0;  // CTS, DSR, DCD: a line that is there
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
        return;
      }
      thr_ = value;  // a byte still held is overwritten, as on the chip
      thr_full_ = true;
      pump_tx(now_us);
      return;
    case kIer:
      if (dlab()) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      ier_ = value & 0x0F;
      return;
    case kLcr: {
      bool was_dlab = dlab();
      lcr_ = value;
      // The new speed goes to the line once, when the latch is closed.
      if (was_dlab && !dlab()) apply_speed();
      return;
    }
    case kMcr: {
      bool dtr_was = mcr_ & kMcrDtr;
      mcr_ = value & 0x1F;
      if (dtr_was != bool(mcr_ & kMcrDtr)) line_->set_dtr(mcr_ & kMcrDtr);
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
