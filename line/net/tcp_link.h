// The TCP connection under a network line: it connects without blocking
// (the machine's waits finish it, with a time-out), writes what the line
// gathered in as few writes as the socket allows, reads when asked, and
// turns silent once the connection has gone, saying so once (with the
// server's own words, where it turned the client away).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line/byte_queue.h"
#include "line/line.h"
#include "line/net/net_address.h"

namespace line {

class TcpLink {
 public:
  enum class State { connecting, up, gone, failed };

  TcpLink() = default;
  TcpLink(const TcpLink&) = delete;
  TcpLink& operator=(const TcpLink&) = delete;
  // Writes out what is still gathered, then closes in an orderly way.
  ~TcpLink();

  // Starts connecting to the first of `addresses`, the rest in turn when
  // one fails. `label` names the line in messages. False, with the reason
  // in *err, when every address failed at once.
  bool start(std::string label, std::vector<SocketAddress> addresses, uint64_t timeout_us, std::string* err);

  State state() const { return state_; }
  bool up() const { return state_ == State::up; }
  // Why the connect failed: the label and the host's reason.
  const std::string& failure() const { return failure_; }

  // Connecting: POLLOUT. Up: POLLIN when `want_read`, POLLOUT while
  // gathered bytes wait. Gone or failed: nothing.
  Line::Wait wait_for(bool want_read) const;
  // While connecting: when the connect gives up; else kNever.
  uint64_t next_event_us(uint64_t now_us) const;
  // While connecting: goes on with the connect after a wait (revents may
  // be 0: the time-out is checked here). Returns true when it just came up.
  bool go_on_connecting(uint64_t now_us, short revents);

  // Reads up to `cap` bytes that have come. 0 when none; the end of the
  // connection or an error turns the link gone.
  size_t read_some(uint8_t* buf, size_t cap);
  // Bytes gathered for the next write_out.
  ByteQueue& out() { return out_; }
  // Writes what is gathered until the socket takes no more.
  void write_out();

  // From here on a lost connection is said to the user (once the line is
  // in service; while it opens, the line reports the failure itself).
  void announce_drops() { announce_ = true; }
  // Why the connection went ("closed by the server", the host's words).
  const std::string& gone_reason() const { return gone_reason_; }
  // The data the server sent, as the line decoded it: the first bytes of
  // the connection are kept for messages. A server that turns a client
  // away says why in a line of text before it closes (ser2net: "Port
  // already in use"); the notice of the end shows it.
  void heard(const uint8_t* data, size_t n);
  // The first of those bytes, up to kSaidCap.
  const std::string& said() const { return said_; }
  // Ends the connection (or a connect) for good with `why`.
  void fail(const std::string& why);

 private:
  bool try_next(std::string* last_error);
  void go(const std::string& why);

  std::string label_;
  std::vector<SocketAddress> addresses_;
  size_t next_address_ = 0;
  int fd_ = -1;
  State state_ = State::failed;
  uint64_t timeout_us_ = 0;
  mutable uint64_t deadline_us_ = 0;  // set at the first look at the clock
  std::string failure_;
  std::string gone_reason_;
  std::string said_;
  bool said_more_ = false;  // the server sent more than said_ holds
  bool announce_ = false;
  ByteQueue out_;
};

// How much of what a server said goes into a message.
inline constexpr size_t kSaidCap = 120;

// Server text for a message: printable ASCII only, each run of anything
// else one blank between words, so that nothing it sent can work on the
// user's terminal.
std::string printable_text(const std::string& said);

// A time-out for a message: "5 s", "300 ms".
std::string duration_text(uint64_t us);

// Reads the HOST:PORT after `scheme` ("socket://") in `url`, looks it up
// and starts `link` connecting. False, with the reason naming the URL in
// *err, for a bad address, an unknown host or a connect refused at once.
bool start_link_to(const std::string& url, const std::string& scheme, uint64_t timeout_us, TcpLink* link,
                   std::string* err);

}  // namespace line
