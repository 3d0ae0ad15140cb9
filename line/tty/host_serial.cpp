#include "line/tty/host_serial.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "line/notice.h"
#include "line/tty/access_cure.h"
#include "line/tty/low_latency.h"
#include "line/tty/no_uart.h"
#include "line/tty/stable_name.h"
#include "line/tty/termios2.h"
#include "line/tty/tty_format.h"
#include "line/tty/tty_holders.h"
#include "line/tty/tty_registry.h"
#include "line/write_now.h"

namespace line {
namespace {

constexpr tcflag_t kRawIflagOff =
    IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC;
constexpr tcflag_t kRawOflagOff = OPOST;
constexpr tcflag_t kRawLflagOff =
    ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG | IEXTEN;
constexpr tcflag_t kRawCflagOn = CREAD | CLOCAL;
constexpr tcflag_t kRawCflagOff = CRTSCTS;

// Raw both ways; CSIZE, PARENB, PARODD, CMSPAR and CSTOPB stay as the port
// had them.
void make_raw(termios* t) {
  t->c_iflag &= ~kRawIflagOff;
  t->c_oflag &= ~kRawOflagOff;
  t->c_lflag &= ~kRawLflagOff;
  t->c_cflag |= kRawCflagOn;
  t->c_cflag &= ~kRawCflagOff;
  // Reads return at once with what there is; the caller waits in poll.
  t->c_cc[VMIN] = 0;
  t->c_cc[VTIME] = 0;
}

bool is_raw(const termios& t) {
  return (t.c_iflag & kRawIflagOff) == 0 && (t.c_oflag & kRawOflagOff) == 0 &&
         (t.c_lflag & kRawLflagOff) == 0 && (t.c_cflag & kRawCflagOn) == kRawCflagOn &&
         (t.c_cflag & kRawCflagOff) == 0 && t.c_cc[VMIN] == 0 && t.c_cc[VTIME] == 0;
}

bool get_attr(int fd, termios* t) {
  int r;
  while ((r = tcgetattr(fd, t)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

bool set_attr(int fd, const termios& t) {
  int r;
  while ((r = tcsetattr(fd, TCSANOW, &t)) != 0 && errno == EINTR) {
  }
  return r == 0;
}

bool no_modem_lines(int e) { return e == ENOTTY || e == EINVAL; }

// What the line holds in its own hands each way; the kernel's queues come
// behind.
constexpr size_t kInCap = 4096;
constexpr size_t kOutCap = 4096;

// The owner's flow control comes back with its settings; bytes still queued
// could then hold close() for half a minute behind a low CTS.
// Give them their time on the wire while ours is off, then drop the rest.
void settle_output(int fd, int32_t baud) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
  int64_t ms = static_cast<int64_t>(queued) * 10 * 1000 / std::max<int32_t>(baud, 1) + 20;
  poll(nullptr, 0, static_cast<int>(std::min<int64_t>(ms, 2000)));
  tcflush(fd, TCOFLUSH);
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

bool speed_taken(int32_t got, int32_t wanted) {
  int64_t diff = static_cast<int64_t>(got) - wanted;
  if (diff < 0) diff = -diff;
  return diff * 50 <= wanted;
}

HostSerial::HostSerial(int fd, std::string path, int32_t first_speed, bool first_flow_control,
                       LineFormat first_format, bool modem_lines)
    : fd_(fd),
      path_(std::move(path)),
      first_flow_control_(first_flow_control),
      last_speed_(first_speed),
      last_format_(first_format),
      modem_lines_(modem_lines) {}

HostSerial::~HostSerial() {
  // What was gathered still goes out; a device that takes nothing for a
  // while is not waited for.
  for (int tries = 0; !gone_ && !out_.empty() && tries < 50; ++tries) {
    write_out();
    if (!out_.empty()) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 10);
    }
  }
  if (first_flow_control_ && !gone_) settle_output(fd_, speed());
  tty_restore(fd_);  // the exact speed it had, and no longer exclusive
  close(fd_);  // and with it the lock
}

int32_t HostSerial::speed() const {
  int32_t baud = 0;
  if (!gone_ && termios2_get_speed(fd_, &baud) && baud > 0) return baud;
  return last_speed_;
}

bool HostSerial::set_speed(int32_t baud) {
  if (baud <= 0) return false;
  if (gone_) {
    last_speed_ = baud;
    return true;
  }
  int32_t got = 0;
  if (!termios2_set_speed(fd_, baud) || !termios2_get_speed(fd_, &got)) return false;
  if (got > 0) last_speed_ = got;
  return speed_taken(got, baud);
}

LineFormat HostSerial::format() const {
  termios t{};
  if (!gone_ && get_attr(fd_, &t)) return tty_format(t.c_cflag);
  return last_format_;
}

bool HostSerial::modem_line(int bit, bool last) const {
  if (gone_ || !modem_lines_) return last;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) return (bits & bit) != 0;
  return no_modem_lines(errno) ? true : last;
}

bool HostSerial::dtr() const { return modem_line(TIOCM_DTR, last_dtr_); }

// The tool never sets RTS: the driver raised it at the open.
bool HostSerial::rts() const { return modem_line(TIOCM_RTS, true); }

void HostSerial::set_dtr(bool on) {
  if (gone_ || !modem_lines_) return;
  int bit = TIOCM_DTR;
  if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) {
    last_dtr_ = on;
  } else if (no_modem_lines(errno)) {
    modem_lines_ = false;
    last_dtr_ = true;
  }
}

bool HostSerial::hung_up() const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

void HostSerial::go_silent(const char* why) {
  gone_ = true;
  out_.clear();
  notice("%s: the line has gone (%s)", path_.c_str(), why);
}

size_t HostSerial::receive(uint64_t /*now_us*/, uint8_t* buf, size_t cap) {
  return in_.take(buf, cap);
}

bool HostSerial::send(uint64_t /*now_us*/, uint8_t byte) {
  if (gone_) return true;  // swallowed, so that a writer never hangs
  if (out_.size() >= kOutCap) return false;
  out_.push(byte);
  return true;
}

Line::Wait HostSerial::wait_for(bool rx_room) const {
  if (gone_) return {};
  short events = 0;
  if (rx_room && in_.size() < kInCap) events |= POLLIN;
  if (!out_.empty()) events |= POLLOUT;
  return {fd_, events};
}

void HostSerial::on_ready(uint64_t /*now_us*/, short revents) {
  if (gone_ || revents == 0) return;
  if (revents & POLLNVAL) {
    go_silent("the descriptor is no longer valid");
    return;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) read_in(revents);
  if (!gone_ && (revents & POLLOUT)) write_out();
}

void HostSerial::flush_out(uint64_t /*now_us*/) {
  if (!gone_ && !out_.empty()) write_out();
}

void HostSerial::read_in(short revents) {
  uint8_t buf[kInCap];
  size_t room = kInCap - std::min(kInCap, in_.size());
  if (room == 0) return;
  ssize_t n = read(fd_, buf, room);
  if (n > 0) {
    in_.append(buf, static_cast<size_t>(n));
    return;
  }
  int e = n < 0 ? errno : 0;
  if (e == EINTR) return;
  if (n == 0 || e == EAGAIN || e == EWOULDBLOCK) {
    // With VMIN=0 an empty queue reads 0 just as a hung-up device does;
    // only the poll tells them apart.
    if ((revents & POLLHUP) || hung_up()) go_silent("hang-up");
    return;
  }
  go_silent(std::strerror(e));  // EIO, ENODEV, ENXIO: the device is gone
}

// What stays (the device is full) goes at the next wait, which asks for
// POLLOUT.
void HostSerial::write_out() {
  Written w = write_now(fd_, out_.front(), out_.size());
  out_.drop(w.bytes);
  if (w.error != 0) go_silent(std::strerror(w.error));
}

std::unique_ptr<HostSerial> open_host_serial(const std::string& path, OpenError* err) {
  auto fail = [&](const std::string& why) {
    if (err) err->why = path + ": " + why;
    return nullptr;
  };
  // Someone else's terminal is refused before the open, which on a serial
  // port already raises DTR.
  if (std::string whose = tty_holder_of(path); !whose.empty()) {
    if (err) err->not_ours = true;
    return fail(whose);
  }
  int fd;
  while ((fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    int e = errno;
    // TIOCEXCL of another program answers EBUSY to all but root.
    if (e == EBUSY) return fail("in use by another program");
    if (err && (e == ENOENT || e == ENXIO || e == ENODEV)) err->nothing_there = (e == ENOENT);
    if (err && (e == EACCES || e == EPERM)) err->cure = access_cure(path);
    return fail(std::strerror(e));
  }
  FdCloser guard{fd};
  // A port with no UART behind it opens, and nothing would ever come: it
  // is refused before it is touched.
  switch (tty_verdict(tty_signs(fd, kernel_name(path)))) {
    case TtyVerdict::kSerialLine:
      break;
    case TtyVerdict::kNotATerminal:
      return fail("not a serial device");
    case TtyVerdict::kNoUart:
      if (err) err->nothing_there = true;
      return fail("no serial port behind it (the kernel found no UART there)");
    case TtyVerdict::kFailing:
      return fail(std::strerror(EIO));
  }

  // flock as well as TIOCEXCL: TIOCEXCL does not stop root, and the lock
  // belongs to this open, so even a second open in this process is refused.
  int r;
  while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (r != 0) {
    int e = errno;
    if (e == EWOULDBLOCK) return fail("in use by another program");
    return fail(std::string("cannot lock it (") + std::strerror(e) + ")");
  }
  ioctl(fd, TIOCEXCL);  // a refusal here still leaves the lock

  termios before{};
  if (!get_attr(fd, &before)) return fail(std::strerror(errno));
  if (!tty_remember(fd, true)) return fail("too many terminals open at once");
  int32_t first_speed = 0;
  termios2_get_speed(fd, &first_speed);

  termios raw = before;
  make_raw(&raw);
  termios now{};
  // tcsetattr reports success when any one change took: read back.
  bool applied = set_attr(fd, raw) && get_attr(fd, &now);
  if (!applied || !is_raw(now)) {
    std::string why = "cannot be set to raw mode";
    if (!applied) why += std::string(" (") + std::strerror(errno) + ")";
    tty_restore(fd);
    ioctl(fd, TIOCNXCL);
    return fail(why);
  }

  // Last, after everything that can fail: the flags come back with the
  // settings from here on.
  ask_low_latency(fd, path);

  int bits = 0;
  bool modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
  bool flow_control = before.c_cflag & CRTSCTS;
  guard.fd = -1;
  std::unique_ptr<HostSerial> l(
      new HostSerial(fd, path, first_speed, flow_control, tty_format(now.c_cflag), modem_lines));
  l->note_name_ = stable_name(fd, path);
  return l;
}

}  // namespace line
