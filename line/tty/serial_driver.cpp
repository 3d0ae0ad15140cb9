#include "line/tty/serial_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace line {
namespace {

int ioctl_errno(int fd, unsigned long request, void* arg) {
  int r;
  while ((r = ioctl(fd, request, arg)) != 0 && errno == EINTR) {
  }
  return r == 0 ? 0 : errno;
}

int kernel_get_serial(int fd, serial_struct* s) { return ioctl_errno(fd, TIOCGSERIAL, s); }

int kernel_set_serial(int fd, const serial_struct* s) {
  return ioctl_errno(fd, TIOCSSERIAL, const_cast<serial_struct*>(s));
}

std::string device_dir(const char* tty_name) { return std::string("/sys/class/tty/") + tty_name + "/device/"; }

int kernel_latency_timer_ms(const char* tty_name) {
  int fd = open((device_dir(tty_name) + "latency_timer").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[16] = {};
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  return end != text && ms >= 0 && ms <= 255 ? static_cast<int>(ms) : -1;
}

void kernel_driver_name(const char* tty_name, char* out, unsigned cap) {
  if (cap == 0) return;
  out[0] = '\0';
  char target[256];
  ssize_t n = readlink((device_dir(tty_name) + "driver").c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  std::snprintf(out, cap, "%s", slash ? slash + 1 : target);
}

constexpr SerialDriver kKernel = {kernel_get_serial, kernel_set_serial, kernel_latency_timer_ms,
                                  kernel_driver_name};
const SerialDriver* in_use = &kKernel;

}  // namespace

const SerialDriver& serial_driver() { return *in_use; }

void use_serial_driver(const SerialDriver* driver) { in_use = driver ? driver : &kKernel; }

}  // namespace line
