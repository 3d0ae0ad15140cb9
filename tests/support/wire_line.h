// An in-process line for tests, on the virtual clock: every byte takes its
// time on the wire (line/wire.h), the far side sends what the test scripts
// and can echo what it gets, and everything that crosses is recorded. The
// far side always runs at the line's own speed, so nothing is garbled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/wire.h"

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
  std::shared_ptr<WireRecord> record_;
  bool echo_;
  line::WireDirection to_us_;   // the far side's transmitter and its bytes
  line::WireDirection to_far_;  // ours
};

// A line and its record, for attaching to the machine.
std::unique_ptr<WireLine> make_wire(std::shared_ptr<WireRecord>* record, int32_t speed = 9600,
                                    bool echo = false);

}  // namespace test
