/*
 * Works out when bytes put on a modelled serial line arrive and what a receiver at another speed
 * reads. put() queues each byte with its arrival time and sending speed; take() removes the due
 * ones and, given a listener, passes them through heard_as() at the speed speed_at() finds for
 * their arrival. Callers supply the times, so no clock is read here.
 */
#include "line/wire.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace line {

bool speeds_match(int32_t tx_baud, int32_t rx_baud) {
  if (tx_baud == rx_baud) return true;
  if (tx_baud <= 0 || rx_baud <= 0) return false;
  const int64_t apart = std::llabs(int64_t{tx_baud} - rx_baud);
  // Whole numbers keep the 2 % edge exact: 19200 against 19584 gives 38400 <= 38400, a match;
  // 19585 gives 38500, none.
  return apart * 100 <= int64_t{std::min(tx_baud, rx_baud)} * 2;
}

uint8_t heard_as(uint8_t byte, int32_t tx_baud, int32_t rx_baud) {
  if (speeds_match(tx_baud, rx_baud)) return byte;
  // A mix of the byte and both speeds, in that order: the way back over the
  // same pair of speeds garbles differently, so an echo does not come home
  // whole by chance.
  uint32_t h = static_cast<uint32_t>(tx_baud) * 0x9E3779B1u;
  h ^= static_cast<uint32_t>(rx_baud) * 0x85EBCA77u + byte;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  uint8_t flip = static_cast<uint8_t>(h);
  if (flip == 0) flip = 0x5A;  // some bits always come out wrong
  return static_cast<uint8_t>(byte ^ flip);
}

int32_t speed_at(const std::vector<SpeedChange>& changes, uint64_t t_us) {
  for (auto it = changes.rbegin(); it != changes.rend(); ++it)
    if (it->from_us <= t_us || std::next(it) == changes.rend()) return it->baud;
  return 0;
}

void change_speed(std::vector<SpeedChange>* changes, uint64_t from_us, int32_t baud) {
  if (!changes->empty() && changes->back().baud == baud) return;
  changes->push_back({from_us, baud});
}

uint64_t ByteTimes::next(int32_t baud, int bits) {
  const uint64_t rate = baud > 0 ? static_cast<uint64_t>(baud) : 1;
  // The carry counts in 1/rate_ of a microsecond, so it means nothing at another rate.
  if (rate != rate_) {
    rate_ = rate;
    carry_ = 0;
  }
  // At 19200 the first byte takes 520 us and carries 16000; the next divides 10016000 and takes
  // 521.
  const uint64_t total = static_cast<uint64_t>(bits) * 1'000'000ull + carry_;
  carry_ = total % rate;
  return std::max<uint64_t>(1, total / rate);
}

uint64_t WireDirection::put(uint64_t at_us, uint8_t byte, int32_t baud) {
  return put(at_us, byte, baud, times_.next(baud));
}

uint64_t WireDirection::put(uint64_t at_us, uint8_t byte, int32_t baud, uint64_t line_time_us) {
  busy_until_us_ = next_start_us(at_us) + line_time_us;
  flight_.push_back({busy_until_us_, byte, baud});
  return busy_until_us_;
}

bool WireDirection::pop_due(uint64_t now_us, InFlight* out) {
  // Arrival times never run backwards in the queue, so checking the front is enough.
  if (flight_.empty() || flight_.front().arrive_us > now_us) return false;
  *out = flight_.front();
  flight_.pop_front();
  return true;
}

size_t WireDirection::take(uint64_t now_us, const std::vector<SpeedChange>* listener, uint8_t* buf,
                           size_t cap) {
  size_t n = 0;
  InFlight b{};
  // Room is tested first: a byte popped with the buffer full would be lost.
  while (n < cap && pop_due(now_us, &b))
    buf[n++] = listener ? heard_as(b.byte, b.baud, speed_at(*listener, b.arrive_us)) : b.byte;
  return n;
}

uint64_t WireDirection::next_arrival_us() const {
  return flight_.empty() ? UINT64_MAX : flight_.front().arrive_us;
}

}  // namespace line
