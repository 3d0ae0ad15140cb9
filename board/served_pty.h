// A new pseudo-terminal as the line the board serves. There is no DTR on a
// pty; the tool's speed is what it set on the slave, read from the master.
#pragma once

#include <memory>
#include <string>

#include "board/pty_server.h"
#include "board/served_line.h"

namespace board {

class ServedPty final : public ServedLine {
 public:
  static std::unique_ptr<ServedPty> create(std::string* err);

  const std::string& path() const override { return pty_->slave_path(); }
  void add_waits(std::vector<pollfd>* fds) override { pty_->add_waits(fds, true); }
  bool serve(const std::vector<pollfd>& fds, std::string* input, std::string* err) override {
    return pty_->serve(fds, input, err);
  }
  void send(const uint8_t* data, size_t size) override {
    pty_->send(reinterpret_cast<const char*>(data), size);
  }
  int32_t far_speed() override;
  bool set_speed(int32_t, std::string*) override { return true; }
  int far_dtr() override { return -1; }

 private:
  explicit ServedPty(std::unique_ptr<PtyServer> pty) : pty_(std::move(pty)) {}
  std::unique_ptr<PtyServer> pty_;
  int32_t last_speed_ = 0;
};

}  // namespace board
