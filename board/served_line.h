// What vantrel-board serves its board on, in real time: a pseudo-terminal
// it makes, or a serial device it is given. The serving loop (serve.h)
// sees only this.
#pragma once

#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace board {

class ServedLine {
 public:
  virtual ~ServedLine() = default;

  // What the tool opens: the pty's slave, or the device.
  virtual const std::string& path() const = 0;
  // Appends what to wait for.
  virtual void add_waits(std::vector<pollfd>* fds) = 0;
  // After the poll: appends what came in to *input. False, with *err,
  // when the line has failed.
  virtual bool serve(const std::vector<pollfd>& fds, std::string* input, std::string* err) = 0;
  // Bytes for the tool, now.
  virtual void send(const uint8_t* data, size_t size) = 0;

  // The tool's speed when the line can tell it and the wire has to be
  // modelled (a pty: its terminal settings); 0 on a real cable, where the
  // bytes come at their own pace and a wrong speed garbles them anyway.
  virtual int32_t far_speed() = 0;
  // The board runs at `baud` from now on: a real port follows.
  virtual bool set_speed(int32_t baud, std::string* err) = 0;
  // The tool's DTR as the line shows it: 1 or 0, -1 when it cannot.
  virtual int far_dtr() = 0;
};

}  // namespace board
