// A serial device of the host (/dev/ttyUSB0, /dev/ttyS0, a pseudo-terminal)
// as a line: raw bytes, exclusive, any speed, DTR where the device has it.
//
// The format (word length, parity, stop bits) stays what the port had: the
// tool never sets it. When the device goes away (an adapter pulled, the far
// side of a pty closed) the line turns silent for the rest of the run and
// offers no descriptor, so nobody waits on one that is always ready.
//
// Bytes are read when the machine's wait finds the device readable and
// handed out from there; bytes to send are gathered and written at the
// start of the next wait, a run of them in one write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "line/byte_queue.h"
#include "line/line.h"

namespace line {

class HostSerial final : public Line {
 public:
  ~HostSerial() override;
  HostSerial(const HostSerial&) = delete;
  HostSerial& operator=(const HostSerial&) = delete;

  int32_t speed() const override;
  bool set_speed(int32_t baud) override;
  LineFormat format() const override;

  bool dtr() const override;
  bool rts() const override;
  void set_dtr(bool on) override;

  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;

  Wait wait_for(bool rx_room) const override;
  void on_ready(uint64_t now_us, short revents) override;
  void flush_out(uint64_t now_us) override;
  std::string name() const override { return path_; }
  std::string note_name() const override { return note_name_; }

  bool gone() const override { return gone_ && in_.size() == 0; }

 private:
  friend std::unique_ptr<HostSerial> open_host_serial(const std::string& path, OpenError* err);
  HostSerial(int fd, std::string path, int32_t first_speed, bool first_flow_control,
             LineFormat first_format, bool modem_lines);

  // One modem line as it is now; `last` answers when the device cannot.
  bool modem_line(int bit, bool last) const;
  // Turns the line silent and says so once.
  void go_silent(const char* why);
  bool hung_up() const;
  void read_in(short revents);
  void write_out();

  int fd_;
  std::string path_;
  std::string note_name_;        // by-id where one points here; none for a pty
  bool first_flow_control_;      // the port's own settings had CRTSCTS
  // What the getters say when the device no longer answers: the speed,
  // format and DTR the line last had from its opening and its setters.
  int32_t last_speed_;
  LineFormat last_format_;
  bool modem_lines_;  // false on a pty: DTR reads high, changes are ignored
  bool last_dtr_ = true;
  bool gone_ = false;
  ByteQueue in_;   // read from the device, not yet handed out
  ByteQueue out_;  // gathered for the next write
};

// Whether a driver asked for `wanted` baud that now runs at `got` has taken
// the speed: one that rounds to its nearest rate, within 2 % of it, has;
// one that kept the old rate or fell back to another has not.
bool speed_taken(int32_t got, int32_t wanted);

// Opens `path` raw and exclusive. On failure returns null and says why in
// *err, naming the path.
std::unique_ptr<HostSerial> open_host_serial(const std::string& path, OpenError* err);

}  // namespace line
