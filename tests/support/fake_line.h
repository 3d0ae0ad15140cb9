// The line side of a UART model in its own tests: what arrives (all of it
// at once, whenever the model takes it), what goes, the speeds set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "line/line.h"

namespace test {

class FakeLine : public line::Line {
 public:
  explicit FakeLine(std::string arriving = {}) : arriving(std::move(arriving)) {}

  std::string arriving;
  std::string sent;
  std::vector<int32_t> speeds;
  std::vector<bool> dtrs;  // each DTR level set, in order
  bool takes_bytes = true;
  uint64_t next_event = line::kNever;  // what next_event_us answers

  int32_t speed() const override { return 115200; }
  bool set_speed(int32_t baud) override {
    speeds.push_back(baud);
    return true;
  }
  line::LineFormat format() const override { return {}; }
  bool dtr() const override { return true; }
  void set_dtr(bool on) override { dtrs.push_back(on); }
  size_t receive(uint64_t, uint8_t* buf, size_t cap) override {
    size_t n = std::min(cap, arriving.size());
    arriving.copy(reinterpret_cast<char*>(buf), n);
    arriving.erase(0, n);
    return n;
  }
  bool send(uint64_t, uint8_t byte) override {
    if (!takes_bytes) return false;
    sent.push_back(static_cast<char>(byte));
    return true;
  }
  uint64_t next_event_us(uint64_t) const override { return next_event; }
  std::string name() const override { return "fake"; }
};

}  // namespace test
