// socket://HOST:PORT: raw TCP to a serial server (ser2net's plain tcp
// accepter). Bytes pass unchanged both ways; the line carries no settings,
// so the server's port keeps its own speed and DTR, and speed() reports
// 0 (unknown). A download over it needs -s: the board would move to the
// load speed while the server's port stays where it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "line/byte_queue.h"
#include "line/line.h"
#include "line/net/net_line_options.h"
#include "line/net/tcp_link.h"

namespace line {

class SocketLine final : public Line {
 public:
  int32_t speed() const override { return 0; }
  // Takes any positive rate, which cannot travel: says so once.
  bool set_speed(int32_t baud) override;
  LineFormat format() const override { return {}; }
  bool dtr() const override { return true; }
  void set_dtr(bool /*on*/) override {}

  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;

  Wait wait_for(bool rx_room) const override;
  void on_ready(uint64_t now_us, short revents) override;
  void flush_out(uint64_t now_us) override;
  uint64_t next_event_us(uint64_t now_us) const override { return link_.next_event_us(now_us); }
  bool opening() const override { return link_.state() == TcpLink::State::connecting; }
  std::string open_failure() const override { return link_.failure(); }
  bool gone() const override { return link_.state() == TcpLink::State::gone && in_.size() == 0; }
  bool speed_fixed() const override { return true; }
  std::string name() const override { return url_; }
  std::string note_name() const override { return url_; }

 private:
  friend std::unique_ptr<SocketLine> open_socket_line(const std::string& url, const NetLineOptions& options,
                                                      OpenError* err);
  explicit SocketLine(std::string url) : url_(std::move(url)) {}

  std::string url_;
  TcpLink link_;
  ByteQueue in_;  // read from the server, not yet handed out
  bool told_no_settings_ = false;
};

// Checks the URL and starts the connect; the machine's waits finish it.
// On a bad URL, an unknown host or a connect refused at once, returns null
// with the reason in *err.
std::unique_ptr<SocketLine> open_socket_line(const std::string& url, const NetLineOptions& options,
                                             OpenError* err);

}  // namespace line
