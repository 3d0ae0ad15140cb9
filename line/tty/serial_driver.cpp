/*
 * Answers the SerialDriver questions from the running kernel: ioctls on an open descriptor for the
 * serial_struct and termios, and small files and a link below a sysfs folder for what is asked by
 * tty name. Two pieces of process-wide state steer it, the sysfs folder and the table in use. The
 * sysfs readers look the folder up again at each call, so a change of folder reaches them at once.
 */
#include "line/tty/serial_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace line {
namespace {

constexpr char kHostTtySysfs[] = "/sys/class/tty";

// Built at the first call, so code that runs before main in another file finds it ready.
std::string& tty_sysfs() {
  static std::string dir = kHostTtySysfs;
  return dir;
}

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

// The settings read are dropped: only whether TCGETS answered counts.
int kernel_termios_errno(int fd) {
  termios t{};
  return ioctl_errno(fd, TCGETS, &t);
}

// A kernel name is one path component; anything else would read outside
// the tty's own folder.
bool plain_name(const char* tty_name) {
  return tty_name[0] != '\0' && std::strchr(tty_name, '/') == nullptr && std::strcmp(tty_name, ".") != 0 &&
         std::strcmp(tty_name, "..") != 0;
}

std::string tty_dir(const char* tty_name) { return tty_sysfs() + "/" + tty_name + "/"; }

// Missing and unreadable stay apart because uart_type reports them as kSysfsNoType and
// kSysfsTypeUnread, which lead tty_verdict to different answers.
enum class Read { kMissing, kUnreadable, kNumber };

// A sysfs file that holds one decimal number and a newline, as the kernel
// writes it; anything else in it is no number.
Read read_number(const std::string& file, long* value) {
  int fd;
  while ((fd = open(file.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
  }
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Read::kMissing : Read::kUnreadable;
  char text[24] = {};
  ssize_t n;
  while ((n = read(fd, text, sizeof text - 1)) < 0 && errno == EINTR) {
  }
  close(fd);
  if (n <= 0) return Read::kUnreadable;
  char* end = nullptr;
  // strtol reports overflow only through errno, so an old value must not linger: twenty nines give
  // ERANGE and count as unreadable.
  errno = 0;
  long got = std::strtol(text, &end, 10);
  if (end == text || errno != 0) return Read::kUnreadable;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0') return Read::kUnreadable;
  *value = got;
  return Read::kNumber;
}

int kernel_uart_type(const char* tty_name) {
  // The folder is checked first, so that a missing type file below means a tty without a type, not
  // a tty that sysfs lacks.
  if (!plain_name(tty_name) || access(tty_dir(tty_name).c_str(), F_OK) != 0) return kSysfsNoTty;
  long type = 0;
  switch (read_number(tty_dir(tty_name) + "type", &type)) {
    case Read::kMissing:
      return kSysfsNoType;
    case Read::kUnreadable:
      return kSysfsTypeUnread;
    case Read::kNumber:
      break;
  }
  // A negative number must not pass for one of the kSysfs values: "-2" in the file would read as
  // kSysfsNoType.
  return type >= 0 && type <= 0xFFFF ? static_cast<int>(type) : kSysfsTypeUnread;
}

int kernel_latency_timer_ms(const char* tty_name) {
  long ms = -1;
  if (!plain_name(tty_name) || read_number(tty_dir(tty_name) + "device/latency_timer", &ms) != Read::kNumber)
    return -1;
  // ftdi_sio keeps it in a byte.
  return ms >= 0 && ms <= 255 ? static_cast<int>(ms) : -1;
}

void kernel_driver_name(const char* tty_name, char* out, unsigned cap) {
  if (cap == 0) return;
  out[0] = '\0';
  if (!plain_name(tty_name)) return;
  char target[256];
  // readlink writes no terminating zero, hence the byte held back for it.
  ssize_t n = readlink((tty_dir(tty_name) + "device/driver").c_str(), target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  std::snprintf(out, cap, "%s", slash ? slash + 1 : target);
}

constexpr SerialDriver kKernel = {kernel_get_serial,      kernel_set_serial,       kernel_termios_errno,
                                  kernel_uart_type,       kernel_latency_timer_ms, kernel_driver_name};
const SerialDriver* in_use = &kKernel;

}  // namespace

const SerialDriver& serial_driver() { return *in_use; }

// Only the pointer is kept, so the table must outlive its use.
void use_serial_driver(const SerialDriver* driver) { in_use = driver ? driver : &kKernel; }

const SerialDriver& kernel_serial_driver() { return kKernel; }

void use_tty_sysfs(const std::string& dir) { tty_sysfs() = dir.empty() ? kHostTtySysfs : dir; }

}  // namespace line
