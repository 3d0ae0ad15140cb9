// A serial device of the host as the line the board serves, for a real
// cable to the tool's port: raw, locked against a second user, at the
// board's speed; the tool's DTR shows as DSR on a null-modem cable.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "board/served_line.h"

namespace board {

class ServedDevice final : public ServedLine {
 public:
  static std::unique_ptr<ServedDevice> open(const std::string& path, int32_t baud, std::string* err);
  // Puts the device's settings back.
  ~ServedDevice() override;
  ServedDevice(const ServedDevice&) = delete;
  ServedDevice& operator=(const ServedDevice&) = delete;

  const std::string& path() const override { return path_; }
  void add_waits(std::vector<pollfd>* fds) override;
  bool serve(const std::vector<pollfd>& fds, std::string* input, std::string* err) override;
  void send(const uint8_t* data, size_t size) override;
  int32_t far_speed() override { return 0; }
  bool set_speed(int32_t baud, std::string* err) override;
  int far_dtr() override;

 private:
  ServedDevice(int fd, std::string path, const termios& saved) : fd_(fd), path_(std::move(path)), saved_(saved) {}
  bool write_pending(std::string* err);

  int fd_;
  std::string path_;
  termios saved_;
  std::string pending_;
  size_t fd_at_ = SIZE_MAX;
  bool modem_lines_ = true;
};

}  // namespace board
