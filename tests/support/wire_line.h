// An in-process line for tests, on the virtual clock: every byte takes its
// character time on the wire, the far side sends what the test scripts and
// can echo what it gets, and everything that crosses is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "line/line.h"

namespace test {

struct WireRecord {
  std::string sent;                  // every byte the UART handed to the line
  std::vector<uint64_t> sent_at_us;  // when each went
  std::vector<int32_t> speeds;       // every speed set, in order
  std::vector<bool> dtr_changes;     // every DTR level set, in order
  int32_t speed = 0;
  bool dtr = true;
};

class WireLine : public line::Line {
 public:
  WireLine(std::shared_ptr<WireRecord> record, int32_t speed, bool echo);

  // The far side sends `bytes`, starting at `at_us`, back to back.
  void far_sends(uint64_t at_us, const std::string& bytes);

  int32_t speed() const override { return record_->speed; }
  bool set_speed(int32_t baud) override;
  line::LineFormat format() const override { return {}; }
  bool dtr() const override { return record_->dtr; }
  void set_dtr(bool on) override;
  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;
  uint64_t next_event_us(uint64_t now_us) const override;
  std::string name() const override { return "wire"; }

 private:
  uint64_t char_time_us() const { return 10'000'000ull / static_cast<uint64_t>(record_->speed); }

  std::shared_ptr<WireRecord> record_;
  bool echo_;
  struct Arrival {
    uint64_t at_us;
    uint8_t byte;
  };
  std::deque<Arrival> arrivals_;
  uint64_t far_busy_until_us_ = 0;  // the far side's transmitter
  uint64_t tx_busy_until_us_ = 0;   // ours
};

// A line and its record, for attaching to the machine.
std::unique_ptr<WireLine> make_wire(std::shared_ptr<WireRecord>* record, int32_t speed = 9600,
                                    bool echo = false);

}  // namespace test
