/*
 * Drives a host serial port as the board's line. Opening locks the port, saves its settings, makes
 * it raw and sets the speed; the destructor undoes this. Output collects in pending_, is tried at
 * once on send, and is taken up again by serve when the poll reports room, so add_waits must run
 * before the poll whose results serve reads.
 */
#include "board/served_device.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "board/pending_output.h"
#include "line/tty/termios2.h"

namespace board {

std::unique_ptr<ServedDevice> ServedDevice::open(const std::string& path, int32_t baud, std::string* err) {
  auto fail = [&](const char* what, int fd) {
    *err = path + ": " + what + std::strerror(errno);
    // Closed only after the message is built, as close may change errno.
    if (fd >= 0) close(fd);
    return nullptr;
  };
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail("", -1);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Makes the message say the device is busy rather than temporarily unavailable.
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return fail("", fd);
  }
  termios saved{};
  if (tcgetattr(fd, &saved) != 0) return fail("not a serial device: ", fd);
  termios raw = saved;
  cfmakeraw(&raw);
  // CLOCAL ignores the carrier line, and with CRTSCTS off a cable without handshake wires cannot
  // hold output back.
  raw.c_cflag |= CLOCAL | CREAD;
  raw.c_cflag &= ~CRTSCTS;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &raw) != 0) return fail("cannot set raw mode: ", fd);
  // From here the object owns the descriptor, so a failed set_speed also restores the settings and
  // closes it.
  std::unique_ptr<ServedDevice> d(new ServedDevice(fd, path, saved));
  if (!d->set_speed(baud, err)) return nullptr;
  return d;
}

ServedDevice::~ServedDevice() {
  tcflush(fd_, TCIOFLUSH);  // nothing left to hang the close
  tcsetattr(fd_, TCSANOW, &saved_);
  close(fd_);
}

void ServedDevice::add_waits(std::vector<pollfd>* fds) {
  // The index is kept because the caller's list may hold other descriptors; until the first call
  // it is SIZE_MAX and serve does nothing.
  fd_at_ = fds->size();
  fds->push_back({fd_, static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0});
}

bool ServedDevice::serve(const std::vector<pollfd>& fds, std::string* input, std::string* err) {
  if (fd_at_ >= fds.size()) return true;
  const short got = fds[fd_at_].revents;
  if (got & POLLIN) {
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n > 0) input->append(buf, static_cast<size_t>(n));
    // Read only after POLLIN, so zero bytes is taken as a hang-up; EAGAIN and EINTR just mean
    // trying again after a later poll.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      *err = path_ + ": the device has gone" + (n < 0 ? std::string(": ") + std::strerror(errno) : "");
      return false;
    }
  } else if (got & (POLLHUP | POLLERR | POLLNVAL)) {
    *err = path_ + ": the device has gone";
    return false;
  }
  return (got & POLLOUT) ? write_pending(err) : true;
}

void ServedDevice::send(const uint8_t* data, size_t size) {
  pending_.append(reinterpret_cast<const char*>(data), size);
  std::string ignored;
  write_pending(&ignored);  // a failure shows at the next serve
}

bool ServedDevice::write_pending(std::string* err) {
  std::string why;
  if (board::write_pending(fd_, &pending_, &why)) return true;
  *err = path_ + ": " + why;
  return false;
}

bool ServedDevice::set_speed(int32_t baud, std::string* err) {
  // What is still on its way goes out at the old speed.
  std::string ignored;
  write_pending(&ignored);
  tcdrain(fd_);
  int32_t now = 0;
  // The speed is read back because a driver may settle on a near one: 19200 asked and 19231
  // reported counts as failure.
  if (!line::termios2_set_speed(fd_, baud) || !line::termios2_get_speed(fd_, &now) || now != baud) {
    *err = path_ + ": cannot run at " + std::to_string(baud) + " baud";
    return false;
  }
  return true;
}

int ServedDevice::far_dtr() {
  if (!modem_lines_) return -1;
  int bits = 0;
  if (ioctl(fd_, TIOCMGET, &bits) != 0) {
    // Remembered, so later calls answer -1 without another ioctl.
    modem_lines_ = false;  // a pty, or an adapter without them
    return -1;
  }
  return (bits & TIOCM_DSR) ? 1 : 0;
}

}  // namespace board
