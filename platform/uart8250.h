// Register model of an 8250 UART whose line side is a line::Line.
//
// Received bytes are taken from the line into a queue and become due one
// character time apart, as they would come off a wire at the UART's speed;
// a due byte moves into RBR when RBR is free. The machine hands RBR to the
// port's interrupt handler; a byte that comes due while RBR is still full
// and receive interrupts are off overwrites it (an overrun), as on the chip.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "line/line.h"

namespace pc {

class Uart8250 {
 public:
  enum Reg { kRbrThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };
  static constexpr uint8_t kLcrDlab = 0x80;
  static constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08;
  static constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;

  // Wires the UART to `line` and takes its speed, format and modem lines.
  void attach(std::unique_ptr<line::Line> line);
  void detach();
  bool present() const { return line_ != nullptr; }

  uint8_t read(int reg, uint64_t now_us);
  void write(int reg, uint8_t value, uint64_t now_us);

  // The interrupt line towards the 8259: received data with its interrupt
  // enabled, gated by OUT2 as on a PC board.
  bool irq() const;

  // Moves due bytes into RBR (or over it, when nobody services it).
  void take_due(uint64_t now_us);
  // Reads what the line has for us. `fd_ready` tells that a poll found the
  // line's descriptor readable; lines without one are always asked.
  void pump_rx(uint64_t now_us, bool fd_ready);
  // Hands a byte still held in THR to the line again.
  void pump_tx(uint64_t now_us);
  bool tx_waiting() const { return thr_full_; }
  bool wants_rx() const;

  // When something will next happen on this UART, for the clock.
  uint64_t next_event_us(uint64_t now_us) const;
  int wait_fd() const { return line_ ? line_->wait_fd() : -1; }

  bool dlab() const { return lcr_ & kLcrDlab; }
  uint8_t ier() const { return ier_; }
  uint8_t lcr() const { return lcr_; }
  uint8_t mcr() const { return mcr_; }
  uint16_t divisor() const { return divisor_; }
  size_t rx_pending() const { return rx_.size() + (data_ready_ ? 1 : 0); }

 private:
  struct RxByte {
    uint64_t due_us;
    uint8_t value;
  };
  uint64_t char_time_us() const;
  void apply_speed();

  std::unique_ptr<line::Line> line_;
  std::deque<RxByte> rx_;
  uint64_t last_due_us_ = 0;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  bool data_ready_ = false, overrun_ = false, thr_full_ = false;
  uint16_t divisor_ = 12, applied_divisor_ = 12;
};

}  // namespace pc
