// The cable between two serial ends, modelled for in-process lines: how
// long a byte takes at a speed, when each end's transmitter is free again,
// and what a receiver listening at another speed makes of a byte.
//
// A byte is 10 bits on the wire (start, 8 data, stop). A receiver whose
// speed is more than 2 % away from the sender's samples the wrong bits: it
// gets a wrong byte, the same one every time, never the byte sent. So a
// program that forgets to follow a speed change fails as on a real cable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "line/frame.h"

namespace line {

// Whether a receiver at `rx_baud` reads a sender at `tx_baud` correctly:
// the two rates lie within 2 % of the lower one.
bool speeds_match(int32_t tx_baud, int32_t rx_baud);

// What a receiver at `rx_baud` takes from `byte` sent at `tx_baud`: the
// byte itself when the speeds match, else a wrong value that depends only
// on the byte and the two speeds.
uint8_t heard_as(uint8_t byte, int32_t tx_baud, int32_t rx_baud);

// The speeds one end has run at. Each change holds from `from_us` on; the
// first one holds from the start of time, whatever its `from_us`.
struct SpeedChange {
  uint64_t from_us = 0;
  int32_t baud = 0;
};

// The speed in force at `t_us`, for changes in the order they happened.
int32_t speed_at(const std::vector<SpeedChange>& changes, uint64_t t_us);
// Appends a change unless the speed stays the same.
void change_speed(std::vector<SpeedChange>* changes, uint64_t from_us, int32_t baud);

// The line time of each byte in a run, in whole microseconds with the
// fraction carried to the next: back to back, bytes then take exactly ten
// bits each at their speed, not a little less (86.8 us at 115200, not 86).
// A frame of another length (a UART set to 7E2, say) gives its `bits`.
class ByteTimes {
 public:
  uint64_t next(int32_t baud, int bits = kBitsPerByte);

 private:
  uint64_t rate_ = 0;
  uint64_t carry_ = 0;  // what the last byte left over, in 1/rate_ of a microsecond
};

// One direction of the cable: the sender's transmitter, one byte after the
// other, and the bytes on their way.
class WireDirection {
 public:
  struct InFlight {
    uint64_t arrive_us;  // when its last bit is in
    uint8_t byte;
    int32_t baud;  // the speed it was sent at
  };

  // Sends `byte` at `baud`, starting at `at_us` or when the byte before it
  // is out, whichever is later; it takes its ten bits at `baud`. Returns
  // when it has arrived.
  uint64_t put(uint64_t at_us, uint8_t byte, int32_t baud);
  // The same, for a byte whose time on the wire the caller knows.
  uint64_t put(uint64_t at_us, uint8_t byte, int32_t baud, uint64_t line_time_us);

  // When the transmitter can start a byte asked for at `at_us`.
  uint64_t next_start_us(uint64_t at_us) const { return at_us > busy_until_us_ ? at_us : busy_until_us_; }
  // When the last byte put is out (0 before the first).
  uint64_t busy_until_us() const { return busy_until_us_; }

  // The next byte that has arrived by `now_us`, as sent. False when none.
  bool pop_due(uint64_t now_us, InFlight* out);
  // Bytes arrived by `now_us`, each as a receiver running at `listener`'s
  // speeds hears it (null: as sent).
  size_t take(uint64_t now_us, const std::vector<SpeedChange>* listener, uint8_t* buf, size_t cap);
  // When the next byte arrives, or UINT64_MAX when none is on its way.
  uint64_t next_arrival_us() const;
  bool empty() const { return flight_.empty(); }
  // How many bytes are on their way.
  size_t size() const { return flight_.size(); }

 private:
  std::deque<InFlight> flight_;
  uint64_t busy_until_us_ = 0;
  ByteTimes times_;
};

}  // namespace line
