// A far end for protocol tests on the virtual clock. It echoes what it
// hears, hands each command line to a script that decides the answer, can
// take a block of raw bytes (with a flow byte every 64 addresses and a
// closing text), and can change its own speed. A byte that crosses between
// ends at different speeds arrives garbled, as on a real cable. Everything
// that crosses is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "line/line.h"

namespace test {

struct Answer {
  std::string text;         // sent once the command's line feed is in
  uint64_t delay_us = 0;    // before the text starts
  std::string then;         // more text, after a gap of `then_after_us` behind the first
  uint64_t then_after_us = 0;
  int32_t speed_after = 0;  // the far end's speed once the text has left; 0 keeps it
  // A raw block follows the text: this many bytes, not echoed (-1: none).
  int32_t raw_length = -1;
  uint32_t raw_address = 0;  // address of the block's first byte
  // Sent after each byte whose address is a multiple of 64.
  std::function<std::string(uint32_t address)> flow;
  // The text sent after the block, from the bytes taken.
  std::function<std::string(const std::string& block)> closing;
  uint64_t closing_delay_us = 5000;
};

struct ResponderRecord {
  std::string sent;                  // every byte the host sent, as it left the host
  std::vector<uint64_t> sent_at_us;  // when each left
  std::vector<std::string> lines;    // every command line heard, without its line feed
  std::vector<std::string> blocks;   // every raw block taken
  std::vector<int32_t> host_speeds;  // every speed the host set
  std::vector<int32_t> far_speeds;   // every speed the far end moved to
  std::vector<bool> dtr_changes;
  int32_t host_speed = 0;
  int32_t far_speed = 0;
  bool dtr = true;
};

// Decides the answer to one command line; nothing for no answer.
using Script = std::function<std::optional<Answer>(const std::string& line)>;

class Responder : public line::Line {
 public:
  Responder(std::shared_ptr<ResponderRecord> record, int32_t speed, Script script, bool echo);

  // Unasked bytes from the far end, at its speed, from `at_us` on.
  void far_sends(uint64_t at_us, const std::string& bytes);
  // From now on the line says that its speed is not the port's to change,
  // as raw TCP to a serial server does.
  void fix_speed() { speed_fixed_ = true; }

  int32_t speed() const override { return record_->host_speed; }
  bool set_speed(int32_t baud) override;
  line::LineFormat format() const override { return {}; }
  bool dtr() const override { return record_->dtr; }
  void set_dtr(bool on) override;
  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;
  uint64_t next_event_us(uint64_t now_us) const override;
  bool speed_fixed() const override { return speed_fixed_; }
  std::string name() const override { return "responder"; }

 private:
  struct Arrival {
    uint64_t at_us;
    uint8_t byte;
    int32_t speed;  // the far end's speed when it sent the byte
  };
  void hear(uint64_t at_us, uint8_t byte);
  void answer(uint64_t at_us, const Answer& a);
  void queue(uint64_t at_us, const std::string& bytes);
  void settle(uint64_t at_us);

  std::shared_ptr<ResponderRecord> record_;
  Script script_;
  bool echo_;
  std::string line_;
  std::deque<Arrival> arrivals_;
  uint64_t far_busy_until_us_ = 0;
  uint64_t tx_busy_until_us_ = 0;
  std::optional<std::pair<uint64_t, int32_t>> speed_change_;  // (at µs, speed)
  std::optional<Answer> raw_;  // the block being taken
  std::string block_;
  bool speed_fixed_ = false;
};

std::unique_ptr<Responder> make_responder(std::shared_ptr<ResponderRecord>* record, int32_t speed, Script script,
                                          bool echo = true);

// What a byte becomes when it crosses at the wrong speed: never itself,
// never plain ASCII.
uint8_t garbled(uint8_t byte);

}  // namespace test
