#include "line/host_serial.h"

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

#include "line/termios2.h"
#include "line/tty_format.h"
#include "line/tty_registry.h"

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

// A driver that rounds to its nearest rate has taken the speed; one that
// kept the old rate or fell back to another has not.
bool close_enough(int32_t got, int32_t wanted) {
  int64_t diff = static_cast<int64_t>(got) - wanted;
  if (diff < 0) diff = -diff;
  return diff * 50 <= wanted;
}

bool no_modem_lines(int e) { return e == ENOTTY || e == EINVAL; }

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

HostSerial::HostSerial(int fd, std::string path, int32_t first_speed, bool first_flow_control,
                       LineFormat first_format, bool modem_lines)
    : fd_(fd),
      path_(std::move(path)),
      first_speed_(first_speed),
      first_flow_control_(first_flow_control),
      last_speed_(first_speed),
      last_format_(first_format),
      modem_lines_(modem_lines) {}

HostSerial::~HostSerial() {
  if (first_flow_control_ && !gone_) settle_output(fd_, last_speed_);
  tty_restore(fd_);
  // The saved settings carry a rate given as BOTHER without its number;
  // putting them back keeps the rate we set, so give the exact one back.
  int32_t now = 0;
  if (first_speed_ > 0 && termios2_get_speed(fd_, &now) && now != first_speed_)
    termios2_set_speed(fd_, first_speed_);
  // A pty slave held open elsewhere would stay exclusive after we go.
  ioctl(fd_, TIOCNXCL);
  close(fd_);  // and with it the lock
}

int32_t HostSerial::speed() const {
  int32_t baud = 0;
  if (!gone_ && termios2_get_speed(fd_, &baud) && baud > 0) last_speed_ = baud;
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
  return close_enough(got, baud);
}

LineFormat HostSerial::format() const {
  termios t{};
  if (!gone_ && get_attr(fd_, &t)) last_format_ = tty_format(t.c_cflag);
  return last_format_;
}

bool HostSerial::modem_line(int bit, bool* last) const {
  if (gone_ || !modem_lines_) return *last;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) == 0) {
    *last = (bits & bit) != 0;
  } else if (no_modem_lines(errno)) {
    modem_lines_ = false;
    *last = true;
  }
  return *last;
}

bool HostSerial::dtr() const { return modem_line(TIOCM_DTR, &last_dtr_); }

bool HostSerial::rts() const { return modem_line(TIOCM_RTS, &last_rts_); }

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
  std::fprintf(stderr, "vantrel: %s: the line has gone (%s); it reads as silent now\n",
               path_.c_str(), why);
  std::fflush(stderr);
}

size_t HostSerial::receive(uint64_t /*now_us*/, uint8_t* buf, size_t cap) {
  if (gone_ || cap == 0) return 0;
  ssize_t n = read(fd_, buf, cap);
  if (n > 0) return static_cast<size_t>(n);
  int e = n < 0 ? errno : 0;
  if (e == EINTR) return 0;
  if (n == 0 || e == EAGAIN || e == EWOULDBLOCK) {
    // With VMIN=0 an empty queue reads 0 just as a hung-up device does;
    // only the poll tells them apart.
    if (hung_up()) go_silent("hang-up");
    return 0;
  }
  go_silent(std::strerror(e));  // EIO, ENODEV, ENXIO: the device is gone
  return 0;
}

bool HostSerial::send(uint64_t /*now_us*/, uint8_t byte) {
  if (gone_) return true;  // swallowed, so that a writer never hangs
  ssize_t n = write(fd_, &byte, 1);
  if (n == 1) return true;
  int e = n < 0 ? errno : 0;
  if (n == 0 || e == EAGAIN || e == EWOULDBLOCK || e == EINTR) return false;
  go_silent(std::strerror(e));
  return true;
}

std::unique_ptr<HostSerial> open_host_serial(const std::string& path, std::string* err) {
  auto fail = [&](const std::string& why) {
    if (err) *err = path + ": " + why;
    return nullptr;
  };
  int fd;
  while ((fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) {
    int e = errno;
    // TIOCEXCL of another program answers EBUSY to all but root.
    if (e == EBUSY) return fail("in use by another program");
    return fail(std::strerror(e));
  }
  FdCloser guard{fd};
  if (!isatty(fd)) return fail("not a serial device");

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
  if (!tty_remember(fd)) return fail("too many terminals open at once");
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

  int bits = 0;
  bool modem_lines = ioctl(fd, TIOCMGET, &bits) == 0;
  bool flow_control = before.c_cflag & CRTSCTS;
  guard.fd = -1;
  return std::unique_ptr<HostSerial>(
      new HostSerial(fd, path, first_speed, flow_control, tty_format(now.c_cflag), modem_lines));
}

}  // namespace line
