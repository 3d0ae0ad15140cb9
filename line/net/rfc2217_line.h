// rfc2217://HOST:PORT: Telnet with the COM-PORT-OPTION of RFC 2217 to a
// serial server (ser2net's telnet(rfc2217) accepter). The speed the tool
// programs becomes SET-BAUDRATE, DTR becomes SET-CONTROL, IAC in the data
// is doubled on the way out and undoubled on the way in, and whatever the
// server says besides data (its answers, line and modem state
// notifications, any subnegotiation) is taken here and never handed out.
//
// The line opens once the server has agreed to the COM-PORT-OPTION; a
// refusal fails the open. It never waits for the server to acknowledge a
// setting: ser2net on a port without modem lines never answers a DTR
// change. Settings asked for before the agreement go out right after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "line/byte_queue.h"
#include "line/line.h"
#include "line/net/net_line_options.h"
#include "line/net/tcp_link.h"
#include "line/net/telnet_codec.h"
#include "line/net/telnet_options.h"

namespace line {

class Rfc2217Line final : public Line {
 public:
  // What the server last said its port runs at, else the last rate asked
  // for, else 0 (unknown).
  int32_t speed() const override;
  bool set_speed(int32_t baud) override;
  LineFormat format() const override { return {}; }
  bool dtr() const override { return dtr_; }
  void set_dtr(bool on) override;

  size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) override;
  bool send(uint64_t now_us, uint8_t byte) override;

  Wait wait_for(bool rx_room) const override;
  void on_ready(uint64_t now_us, short revents) override;
  void flush_out(uint64_t now_us) override;
  uint64_t next_event_us(uint64_t now_us) const override;
  bool opening() const override { return !agreed_ && failure_.empty(); }
  std::string open_failure() const override { return failure_; }
  bool gone() const override { return link_.state() == TcpLink::State::gone && in_.size() == 0; }
  std::string name() const override { return url_; }
  std::string note_name() const override { return url_; }

 private:
  friend std::unique_ptr<Rfc2217Line> open_rfc2217_line(const std::string& url, const NetLineOptions& options,
                                                         OpenError* err);
  Rfc2217Line(std::string url, uint64_t timeout_us);

  void came_up();
  void start_answer_clock(uint64_t now_us) const;
  void read_in();
  void take(const telnet::Event& e);
  void take_negotiation(uint8_t verb, uint8_t option);
  void take_subnegotiation(const telnet::Event& e);
  void send_settings();
  void fail_open(const std::string& why);

  std::string url_;
  uint64_t timeout_us_;
  TcpLink link_;
  telnet::Decoder decoder_;
  telnet::Options options_;
  ByteQueue in_;  // data from the server, not yet handed out
  mutable uint64_t answer_deadline_us_ = 0;  // for the agreement, from the first look once connected
  bool agreed_ = false;     // the server takes COM-PORT-OPTION commands
  bool withdrawn_ = false;  // and has stopped taking them since
  std::string failure_;
  std::string server_said_;  // data before the agreement, for a failure's message
  int32_t asked_speed_ = 0;
  int32_t server_speed_ = 0;
  int32_t told_mismatch_ = 0;
  std::deque<int32_t> unanswered_;  // rates sent, oldest first, to match the answers to
  bool dtr_ = true;
  bool speed_pending_ = false;
  bool dtr_pending_ = false;
  bool told_not_binary_ = false;
};

// Checks the URL and starts the connect; the machine's waits finish it and
// the Telnet negotiation. On a bad URL, an unknown host or a connect
// refused at once, returns null with the reason in *err.
std::unique_ptr<Rfc2217Line> open_rfc2217_line(const std::string& url, const NetLineOptions& options,
                                               OpenError* err);

}  // namespace line
