/*
 * Answers the serial driver calls from one FakePort record, which the test fills in beforehand and
 * reads afterwards through port(). The guard's constructor maps the record and installs the
 * function table; its destructor undoes both.
 */
#include "tests/support/fake_serial_driver.h"

#include <errno.h>
#include <linux/serial.h>
#include <sys/mman.h>

#include <cstdio>
#include <new>

#include "line/tty/serial_driver.h"

namespace test {
namespace {

// The table's plain functions carry no object, so they find the record here; only one guard may
// live at a time.
FakePort* shared = nullptr;

int fake_get(int, serial_struct* s) {
  if (shared->get_errno) return shared->get_errno;
  *s = serial_struct{};
  s->type = shared->type;
  s->flags = shared->flags;
  return 0;
}

int fake_set(int, const serial_struct* s) {
  if (shared->get_errno) return shared->get_errno;
  ++shared->sets;
  if (shared->set_errno) return shared->set_errno;
  int flags = s->flags;
  // Counted before the flag may be dropped below, so a request that does not stick still shows.
  if (flags & ASYNC_LOW_LATENCY) ++shared->low_latency_seen;
  if (!shared->keeps_low_latency) flags &= ~ASYNC_LOW_LATENCY;
  shared->flags = flags;
  return 0;
}

int fake_termios_errno(int fd) {
  if (shared->termios_errno) return shared->termios_errno;
  return line::kernel_serial_driver().termios_errno(fd);
}

int fake_uart_type(const char* tty_name) { return line::kernel_serial_driver().uart_type(tty_name); }

int fake_latency(const char*) {
  // With latency_ms at 16 and the flag set this answers 1; a port without a timer stays at -1.
  if (shared->latency_ms >= 0 && shared->timer_follows_flag && (shared->flags & ASYNC_LOW_LATENCY)) return 1;
  return shared->latency_ms;
}

void fake_driver_name(const char*, char* out, unsigned cap) { std::snprintf(out, cap, "%s", shared->driver); }

constexpr line::SerialDriver kFake = {fake_get,       fake_set,     fake_termios_errno,
                                     fake_uart_type, fake_latency, fake_driver_name};

}  // namespace

FakeSerialDriver::FakeSerialDriver(const FakePort& port) {
  void* p = mmap(nullptr, sizeof(FakePort), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  shared = new (p) FakePort(port);
  line::use_serial_driver(&kFake);
}

FakeSerialDriver::~FakeSerialDriver() {
  // The table goes first, since its functions read the record unmapped next.
  line::use_serial_driver(nullptr);
  munmap(shared, sizeof(FakePort));
  shared = nullptr;
}

FakePort& FakeSerialDriver::port() { return *shared; }

}  // namespace test
