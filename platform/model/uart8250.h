// Register model of an 8250 UART whose line side is a line::Line.
//
// Received bytes are taken from the line into a queue and become due one
// character time apart, as they would come off a wire at the UART's speed;
// a due byte moves into RBR when RBR is free. While the receive interrupt
// is armed (IER bit 0 and OUT2), a byte that comes due with RBR still full
// waits for the handler; with it not armed nobody will come, and the next
// byte overwrites RBR (an overrun), as on the chip.
//
// The divisor is in units of 16 clocks of the 1.8432 MHz crystal, so the
// model's rate is 115200 / divisor, truncated (divisor 11 gives 10472).
// (The tool computes with the crystal itself, 1843200 Hz, as its own code
// does; the results are the same.) A received byte takes its frame's bits
// at that rate, as on the wire model's cable.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "line/line.h"
#include "line/wire.h"

namespace pc {

class Uart8250 {
 public:
  enum Reg { kRbrThr = 0, kIer = 1, kIir = 2, kLcr = 3, kMcr = 4, kLsr = 5, kMsr = 6, kScr = 7 };
  // IER: the four interrupt sources; only received data is modelled.
  static constexpr uint8_t kIerRxData = 0x01, kIerSources = 0x0F;
  // IIR: the pending source, or none.
  static constexpr uint8_t kIirNone = 0x01, kIirRxData = 0x04;
  // LCR: word length (5 to 8 bits, less 5), two stop bits, parity enable,
  // even (else odd), stick (mark for odd, space for even), the latch.
  static constexpr uint8_t kLcrWordLength = 0x03, kLcrStop2 = 0x04, kLcrParity = 0x08, kLcrEven = 0x10,
                           kLcrStick = 0x20, kLcrDlab = 0x80;
  // MCR: DTR, RTS, OUT1, OUT2 (the PC's gate of the interrupt line), loop.
  static constexpr uint8_t kMcrDtr = 0x01, kMcrRts = 0x02, kMcrOut2 = 0x08, kMcrBits = 0x1F;
  static constexpr uint8_t kLsrDr = 0x01, kLsrOe = 0x02, kLsrThre = 0x20, kLsrTemt = 0x40;
  // MSR: clear to send, data set ready, carrier detect.
  static constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrDcd = 0x80;
  static constexpr int32_t kClockBaud = 115200;  // 1.8432 MHz / 16

  // Wires the UART to `line` and takes its speed, format and modem lines.
  void attach(std::unique_ptr<line::Line> line);
  void detach();
  // Wires the UART to `line` in place of a line that has gone: the
  // registers stay, and the line takes the speed and DTR they give.
  void reattach(std::unique_ptr<line::Line> line);
  bool present() const { return line_ != nullptr; }
  line::Line* line() const { return line_.get(); }

  uint8_t read(int reg, uint64_t now_us);
  void write(int reg, uint8_t value, uint64_t now_us);

  // The interrupt line towards the 8259, as update_irq last derived it.
  bool irq() const { return irq_; }
  // Whether a received byte would raise the line: IER bit 0 and OUT2.
  bool rx_interrupt_armed() const { return (ier_ & kIerRxData) && (mcr_ & kMcrOut2); }

  // Moves due bytes into RBR (or over it, when nobody services it).
  void take_due(uint64_t now_us);
  // Takes what the line has received into the queue.
  void pump_rx(uint64_t now_us);
  // Hands a byte still held in THR to the line again.
  void pump_tx(uint64_t now_us);
  bool tx_waiting() const { return thr_full_; }
  // Whether the queue can take more from the line.
  bool rx_room() const;

  // When something will next happen on this UART, for the clock.
  uint64_t next_event_us(uint64_t now_us) const;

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
  // The one place that derives the interrupt line; called after every
  // change of IER, MCR or data-ready.
  void update_irq();
  // The rate the divisor gives: what the line is set to.
  int32_t rate() const;
  // Bits in a frame as LCR has it: start, data, parity, stop.
  int frame_bits() const;
  void apply_speed();

  std::unique_ptr<line::Line> line_;
  std::deque<RxByte> rx_;
  line::ByteTimes rx_times_;  // received bytes come due as a wire gives them
  uint64_t last_due_us_ = 0;
  uint8_t rbr_ = 0, thr_ = 0, ier_ = 0, lcr_ = 0x03, mcr_ = 0, scr_ = 0;
  bool data_ready_ = false, overrun_ = false, thr_full_ = false, irq_ = false;
  uint16_t divisor_ = 12;
  bool latch_written_ = false;  // DLL or DLM written since the latch opened
  bool speed_given_ = false;    // the line has had a speed from the latch
  int32_t refused_rate_ = 0;    // the last rate the line refused, said once
};

}  // namespace pc
