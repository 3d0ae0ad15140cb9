#include "line/net/tcp_link.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "line/notice.h"
#include "line/write_now.h"

namespace line {
namespace {

// At the end: how long the last gathered bytes and the server's orderly
// close are waited for.
constexpr int kCloseWaitMs = 500;

uint64_t monotonic_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

bool TcpLink::start(std::string label, std::vector<SocketAddress> addresses, uint64_t timeout_us,
                    std::string* err) {
  label_ = std::move(label);
  addresses_ = std::move(addresses);
  timeout_us_ = timeout_us;
  std::string last = "no address to connect to";
  while (next_address_ < addresses_.size()) {
    if (try_next(&last)) return true;
  }
  *err = label_ + ": " + last;
  return false;
}

// Starts a connect to the next address. The new socket is made before the
// old one is closed, so that its number differs: the machine keeps its
// descriptors registered from one wait to the next, by number.
bool TcpLink::try_next(std::string* last_error) {
  const SocketAddress& a = addresses_[next_address_++];
  int fd = socket(a.addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *last_error = std::strerror(errno);
    return false;
  }
  // Each gathered run leaves at once; Nagle would hold it for an ACK
  // that the server delays.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
  int r;
  while ((r = connect(fd, reinterpret_cast<const sockaddr*>(&a.addr), a.len)) != 0 && errno == EINTR) {
  }
  if (r == 0) {
    state_ = State::up;
    return true;
  }
  if (errno == EINPROGRESS) {
    state_ = State::connecting;
    return true;
  }
  *last_error = std::strerror(errno);
  return false;
}

TcpLink::~TcpLink() {
  if (fd_ < 0) return;
  if (state_ == State::up) {
    // What was gathered still goes out; then a half-close, and the
    // server's own close is waited for a moment: closing with its bytes
    // unread would reset the connection, and a reset may cost the server
    // the last of ours.
    uint64_t end = monotonic_ms() + kCloseWaitMs;
    while (state_ == State::up && !out_.empty() && monotonic_ms() < end) {
      write_out();
      if (state_ == State::up && !out_.empty()) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 10);
      }
    }
    if (state_ == State::up && shutdown(fd_, SHUT_WR) == 0) {
      uint8_t sink[4096];
      for (uint64_t now = monotonic_ms(); now < end; now = monotonic_ms()) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(end - now)) <= 0) break;
        ssize_t n = recv(fd_, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
      }
    }
  }
  close(fd_);
}

Line::Wait TcpLink::wait_for(bool want_read) const {
  switch (state_) {
    case State::connecting:
      return {fd_, POLLOUT};
    case State::up: {
      short events = 0;
      if (want_read) events |= POLLIN;
      if (!out_.empty()) events |= POLLOUT;
      return {fd_, events};
    }
    default:
      return {};
  }
}

uint64_t TcpLink::next_event_us(uint64_t now_us) const {
  if (state_ != State::connecting) return kNever;
  if (deadline_us_ == 0) deadline_us_ = now_us + timeout_us_;
  return deadline_us_;
}

bool TcpLink::go_on_connecting(uint64_t now_us, short revents) {
  if (state_ != State::connecting) return false;
  if (deadline_us_ == 0) deadline_us_ = now_us + timeout_us_;
  if (revents & (POLLOUT | POLLERR | POLLHUP)) {
    int e = 0;
    socklen_t len = sizeof e;
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
    if (e == 0) {
      state_ = State::up;
      return true;
    }
    if (e != EINPROGRESS && e != EALREADY) {
      std::string last = std::strerror(e);
      while (next_address_ < addresses_.size()) {
        if (try_next(&last)) return state_ == State::up;
      }
      fail(last);
      return false;
    }
  }
  if (now_us >= deadline_us_) {
    fail(std::string(std::strerror(ETIMEDOUT)) + " (no answer in " + duration_text(timeout_us_) + ")");
  }
  return false;
}

void TcpLink::fail(const std::string& why) {
  if (state_ == State::connecting || state_ == State::failed) {
    state_ = State::failed;
    failure_ = label_ + ": " + why;
    out_.clear();
    return;
  }
  go(why);
}

void TcpLink::go(const std::string& why) {
  if (state_ != State::up) return;
  state_ = State::gone;
  gone_reason_ = why;
  out_.clear();
  // The descriptor stays open, unpolled, to the end: a closed number
  // could come back as another descriptor while the machine still has
  // this one registered.
  if (announce_) notice("%s: the connection has gone (%s)", label_.c_str(), why.c_str());
}

size_t TcpLink::read_some(uint8_t* buf, size_t cap) {
  if (state_ != State::up || cap == 0) return 0;
  for (;;) {
    ssize_t n = recv(fd_, buf, cap, MSG_DONTWAIT);
    if (n > 0) {
      // Acknowledge at once, every time (Linux turns quick acks off again
      // by itself): a server that sends a reply in small writes without
      // TCP_NODELAY, as ser2net does, holds its last piece back until the
      // first is acknowledged, and a delayed ack would cost 40 ms at the
      // end of every reply.
      int one = 1;
      setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      return static_cast<size_t>(n);
    }
    if (n == 0) {
      go("closed by the server");
      return 0;
    }
    int e = errno;
    if (e == EINTR) continue;
    if (e == EAGAIN || e == EWOULDBLOCK) return 0;
    go(std::strerror(e));
    return 0;
  }
}

// What stays (the socket is full) goes at the next wait, which asks for
// POLLOUT.
void TcpLink::write_out() {
  if (state_ != State::up) return;
  Written w = send_now(fd_, out_.front(), out_.size());
  out_.drop(w.bytes);
  if (w.error != 0) go(std::strerror(w.error));
}

std::string duration_text(uint64_t us) {
  if (us % 1000000u == 0) return std::to_string(us / 1000000u) + " s";
  return std::to_string(us / 1000u) + " ms";
}

bool start_link_to(const std::string& url, const std::string& scheme, uint64_t timeout_us, TcpLink* link,
                   std::string* err) {
  HostPort where;
  std::vector<SocketAddress> addresses;
  std::string why;
  if (!parse_host_port(url.substr(scheme.size()), &where, &why) || !resolve_host_port(where, &addresses, &why)) {
    *err = url + ": " + why;
    return false;
  }
  return link->start(url, std::move(addresses), timeout_us, err);
}

}  // namespace line
