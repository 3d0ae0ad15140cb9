/*
 * Models both directions of the line on times passed in by the caller. Scripted and echoed bytes
 * go into to_us_ until receive() takes them, while send() puts a byte on to_far_, takes it off at
 * once and logs byte and time in the shared WireRecord. Speed and DTR are kept only in that
 * record.
 */
#include "tests/support/wire_line.h"

#include <algorithm>

namespace test {

WireLine::WireLine(std::shared_ptr<WireRecord> record, int32_t speed, bool echo)
    : record_(std::move(record)), echo_(echo) {
  record_->speed = speed;
}

void WireLine::far_sends(uint64_t at_us, const std::string& bytes) {
  for (unsigned char c : bytes) to_us_.put(at_us, c, record_->speed);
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
  return to_us_.take(now_us, nullptr, buf, cap);
}

bool WireLine::send(uint64_t now_us, uint8_t byte) {
  if (now_us < to_far_.busy_until_us()) return false;
  uint64_t arrived = to_far_.put(now_us, byte, record_->speed);
  line::WireDirection::InFlight gone{};
  to_far_.pop_due(arrived, &gone);  // the far side takes it at once
  record_->sent.push_back(static_cast<char>(byte));
  record_->sent_at_us.push_back(now_us);
  // The echo starts when the byte has arrived, not when it was sent.
  if (echo_) far_sends(arrived, std::string(1, static_cast<char>(byte)));
  return true;
}

uint64_t WireLine::next_event_us(uint64_t now_us) const {
  uint64_t next = std::min(line::kNever, to_us_.next_arrival_us());
  // send() refuses bytes until this time, so the caller has to come back at it.
  if (to_far_.busy_until_us() > now_us) next = std::min(next, to_far_.busy_until_us());
  return next;
}

std::unique_ptr<WireLine> make_wire(std::shared_ptr<WireRecord>* record, int32_t speed, bool echo) {
  *record = std::make_shared<WireRecord>();
  return std::make_unique<WireLine>(*record, speed, echo);
}

}  // namespace test
