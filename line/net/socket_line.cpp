#include "line/net/socket_line.h"

#include <poll.h>

#include "line/notice.h"

namespace line {
namespace {

// What the line holds in its own hands each way; the kernel's socket
// buffers come behind.
constexpr size_t kInCap = 4096;
constexpr size_t kOutCap = 4096;

}  // namespace

bool SocketLine::set_speed(int32_t baud) {
  if (baud <= 0) return false;
  if (!told_no_settings_) {
    told_no_settings_ = true;
    notice("%s: raw TCP carries no line settings: the server's port keeps its own speed and DTR "
           "(a download over it needs -s)",
           url_.c_str());
  }
  return true;
}

size_t SocketLine::receive(uint64_t /*now_us*/, uint8_t* buf, size_t cap) { return in_.take(buf, cap); }

bool SocketLine::send(uint64_t /*now_us*/, uint8_t byte) {
  if (!link_.up()) return true;  // gone: swallowed, so that a writer never hangs
  if (link_.out().size() >= kOutCap) return false;
  link_.out().push(byte);
  return true;
}

Line::Wait SocketLine::wait_for(bool /*rx_room*/) const {
  // Read on our own account while there is room: the server's bytes wait
  // here rather than in its queues.
  return link_.wait_for(in_.size() < kInCap);
}

void SocketLine::on_ready(uint64_t now_us, short revents) {
  if (link_.state() == TcpLink::State::connecting) {
    if (link_.go_on_connecting(now_us, revents)) link_.announce_drops();
    return;
  }
  if (!link_.up() || revents == 0) return;
  if ((revents & (POLLIN | POLLHUP | POLLERR)) && in_.size() < kInCap) {
    uint8_t buf[kInCap];
    size_t n = link_.read_some(buf, kInCap - in_.size());
    in_.append(buf, n);
    link_.heard(buf, n);
  }
  if (revents & POLLOUT) link_.write_out();
}

void SocketLine::flush_out(uint64_t /*now_us*/) { link_.write_out(); }

std::unique_ptr<SocketLine> open_socket_line(const std::string& url, const NetLineOptions& options,
                                             OpenError* err) {
  std::unique_ptr<SocketLine> l(new SocketLine(url));
  std::string why;
  if (!start_link_to(url, "socket://", options.timeout_us, &l->link_, &why)) {
    if (err) err->why = why;
    return nullptr;
  }
  if (l->link_.up()) l->link_.announce_drops();
  return l;
}

}  // namespace line
