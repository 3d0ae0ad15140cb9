#include "tests/support/wire_line.h"

#include <algorithm>

namespace test {

WireLine::WireLine(std::shared_ptr<WireRecord> record, int32_t speed, bool echo)
    : record_(std::move(record)), echo_(echo) {
  record_->speed = speed;
}

void WireLine::far_sends(uint64_t at_us, const std::string& bytes) {
  uint64_t t = std::max(at_us, far_busy_until_us_);
  for (unsigned char c : bytes) {
    t += char_time_us();
    arrivals_.push_back({t, c});
  }
  far_busy_until_us_ = t;
  std::stable_sort(arrivals_.begin(), arrivals_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at_us < b.at_us; });
}

bool WireLine::set_speed(int32_t baud) {
  record_->speed = baud;
  record_->speeds.push_back(baud);
  return true;
}

void WireLine::set_dtr(bool on) {
  record_->dtr = on;
  record_->dtr_changes.push_back(on);
}

size_t WireLine::receive(uint64_t now_us, uint8_t* buf, size_t cap) {
  size_t n = 0;
  while (n < cap && !arrivals_.empty() && arrivals_.front().at_us <= now_us) {
    buf[n++] = arrivals_.front().byte;
    arrivals_.pop_front();
  }
  return n;
}

bool WireLine::send(uint64_t now_us, uint8_t byte) {
  if (now_us < tx_busy_until_us_) return false;
  tx_busy_until_us_ = now_us + char_time_us();
  record_->sent.push_back(static_cast<char>(byte));
  record_->sent_at_us.push_back(now_us);
  if (echo_) far_sends(tx_busy_until_us_, std::string(1, static_cast<char>(byte)));
  return true;
}

uint64_t WireLine::next_event_us(uint64_t now_us) const {
  uint64_t next = line::kNever;
  if (!arrivals_.empty()) next = arrivals_.front().at_us;
  if (tx_busy_until_us_ > now_us) next = std::min(next, tx_busy_until_us_);
  return next;
}

std::unique_ptr<WireLine> make_wire(std::shared_ptr<WireRecord>* record, int32_t speed, bool echo) {
  *record = std::make_shared<WireRecord>();
  return std::make_unique<WireLine>(*record, speed, echo);
}

}  // namespace test

