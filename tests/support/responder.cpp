/*
 * Plays the far end of a serial line in virtual microseconds. Host bytes enter through send and go
 * on to hear, which gathers them into a command line or a raw block and queues the echo and the
 * script's answer as timed entries in arrivals_; receive hands those out once they are due.
 * Nothing runs by itself, so a pending speed change takes effect when a later call reaches its
 * time. The record is shared with the test and also holds the two current speeds.
 */
#include "tests/support/responder.h"

#include <algorithm>

#include "line/wire.h"
#include "tests/support/whole_byte_time.h"

namespace test {

// The mask flips some of the low seven bits, so the result differs from the input, and the top bit
// is set: 0x41 becomes 0x1B, then 0x9B.
uint8_t garbled(uint8_t byte) { return static_cast<uint8_t>(0x80 | ((byte ^ 0x5A) & 0x7F)); }

Responder::Responder(std::shared_ptr<ResponderRecord> record, int32_t speed, Script script, bool echo)
    : record_(std::move(record)), script_(std::move(script)), echo_(echo) {
  // The starting speeds do not enter host_speeds or far_speeds, which list later settings only.
  record_->host_speed = speed;
  record_->far_speed = speed;
}

bool Responder::set_speed(int32_t baud) {
  record_->host_speed = baud;
  record_->host_speeds.push_back(baud);
  return true;
}

void Responder::set_dtr(bool on) {
  record_->dtr = on;
  record_->dtr_changes.push_back(on);
}

void Responder::settle(uint64_t at_us) {
  if (speed_change_ && at_us >= speed_change_->first) {
    record_->far_speed = speed_change_->second;
    record_->far_speeds.push_back(speed_change_->second);
    speed_change_.reset();
  }
}

void Responder::queue(uint64_t at_us, const std::string& bytes) {
  // The far end sends one byte after another: text asked for while it is still sending starts when
  // that is done.
  uint64_t t = std::max(at_us, far_busy_until_us_);
  for (unsigned char c : bytes) {
    settle(t);
    t += whole_byte_us(record_->far_speed);
    arrivals_.push_back({t, c, record_->far_speed});
  }
  far_busy_until_us_ = t;
}

void Responder::far_sends(uint64_t at_us, const std::string& bytes) {
  queue(at_us, bytes);
  std::stable_sort(arrivals_.begin(), arrivals_.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at_us < b.at_us; });
}

void Responder::answer(uint64_t at_us, const Answer& a) {
  // Each queue call moves far_busy_until_us_ to the end of its text, so the gap, the speed change
  // and the closing text count from there.
  queue(at_us + a.delay_us, a.text);
  if (!a.then.empty()) queue(far_busy_until_us_ + a.then_after_us, a.then);
  if (a.speed_after != 0) speed_change_ = {far_busy_until_us_, a.speed_after};
  if (a.raw_length < 0) return;
  raw_ = a;
  block_.clear();
  // An empty block ends here, because hear completes a block only when a byte comes in.
  if (a.raw_length == 0) {
    record_->blocks.push_back("");
    if (a.closing) queue(far_busy_until_us_ + a.closing_delay_us, a.closing(""));
    raw_.reset();
  }
}

void Responder::hear(uint64_t at_us, uint8_t byte) {
  settle(at_us);
  if (raw_) {
    block_.push_back(static_cast<char>(byte));
    // block_ already holds this byte, hence the -1. With raw_address 10, the 55th byte has address
    // 64 and is the first to call flow.
    uint32_t address = raw_->raw_address + static_cast<uint32_t>(block_.size() - 1);
    if ((address & 63) == 0 && raw_->flow) queue(at_us, raw_->flow(address));
    if (static_cast<int32_t>(block_.size()) == raw_->raw_length) {
      record_->blocks.push_back(block_);
      // After the last flow byte, with a gap: the tool empties its ring
      // right behind each flow byte.
      if (raw_->closing) queue(std::max(at_us, far_busy_until_us_) + raw_->closing_delay_us, raw_->closing(block_));
      raw_.reset();
    }
    return;
  }
  // Queued before the line is handled, so the echo of the line feed goes out ahead of the answer.
  if (echo_) queue(at_us, std::string(1, static_cast<char>(byte)));
  if (byte != '\n') {
    line_.push_back(static_cast<char>(byte));
    return;
  }
  std::string line = line_;
  line_.clear();
  record_->lines.push_back(line);
  if (script_) {
    if (auto a = script_(line)) answer(at_us, *a);
  }
}

size_t Responder::receive(uint64_t now_us, uint8_t* buf, size_t cap) {
  settle(now_us);
  size_t n = 0;
  while (n < cap && !arrivals_.empty() && arrivals_.front().at_us <= now_us) {
    const Arrival& a = arrivals_.front();
    // The speed at which the byte was sent is compared with the host's speed now, as it is read.
    buf[n++] = line::speeds_match(a.speed, record_->host_speed) ? a.byte : garbled(a.byte);
    arrivals_.pop_front();
  }
  return n;
}

bool Responder::send(uint64_t now_us, uint8_t byte) {
  // The previous byte is still leaving: this one is refused and not recorded, and the caller has
  // to offer it again.
  if (now_us < tx_busy_until_us_) return false;
  tx_busy_until_us_ = now_us + whole_byte_us(record_->host_speed);
  record_->sent.push_back(static_cast<char>(byte));
  record_->sent_at_us.push_back(now_us);
  // The byte is heard when its last bit is in, so a far speed change due by then counts for it.
  settle(tx_busy_until_us_);
  hear(tx_busy_until_us_, line::speeds_match(record_->host_speed, record_->far_speed) ? byte : garbled(byte));
  return true;
}

uint64_t Responder::next_event_us(uint64_t now_us) const {
  uint64_t next = line::kNever;
  if (!arrivals_.empty()) next = arrivals_.front().at_us;
  if (tx_busy_until_us_ > now_us) next = std::min(next, tx_busy_until_us_);
  return next;
}

std::unique_ptr<Responder> make_responder(std::shared_ptr<ResponderRecord>* record, int32_t speed, Script script,
                                          bool echo) {
  *record = std::make_shared<ResponderRecord>();
  return std::make_unique<Responder>(*record, speed, std::move(script), echo);
}

}  // namespace test
