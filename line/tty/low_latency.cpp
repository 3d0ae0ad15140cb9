/*
 * Sets the low-latency flag on an open serial port, then judges the result by the adapter's
 * latency timer, not by the driver's answer. The port's earlier flags go to the tty registry once
 * a change succeeds. A timer still above 1 ms leads to three notices: the cost, then a udev rule.
 */
#include "line/tty/low_latency.h"

#include <cstring>

#include "line/flow.h"
#include "line/frame.h"
#include "line/notice.h"
#include "line/tty/serial_driver.h"
#include "line/tty/stable_name.h"
#include "line/tty/tty_registry.h"

namespace line {
namespace {

// The speed the cost is told at: the tool's fastest common one.
constexpr int kToldAtBaud = 115200;

void say_what_it_costs(const std::string& path, const std::string& name, int timer_ms) {
  const SerialDriver& driver = serial_driver();
  char driver_name[64];
  driver.driver_name(name.c_str(), driver_name, sizeof driver_name);
  // With no driver name to match, the rule falls back to this one device's kernel name.
  std::string match = driver_name[0] ? std::string(", DRIVER==\"") + driver_name + "\"" : ", KERNEL==\"" + name + "\"";
  // 64 bytes of 10 bits are 640 bits, 5.6 ms at 115200; integer division would give 5.
  const double between_ms = double{kFlowEvery} * kBitsPerByte * 1000 / kToldAtBaud;
  notice("%s: the adapter holds what it receives for up to %d ms (its latency timer) and its driver did "
         "not take low latency: a download waits up to that long at each pause for the board, one every %u "
         "bytes (which take %.1f ms at %d)",
         path.c_str(), timer_ms, static_cast<unsigned>(kFlowEvery), between_ms, kToldAtBaud);
  notice("to make it 1 ms for good, put this udev rule in /etc/udev/rules.d/99-serial-latency.rules and "
         "plug the adapter in again:");
  notice("  ACTION==\"add\", SUBSYSTEM==\"usb-serial\"%s, ATTR{latency_timer}=\"1\"", match.c_str());
}

}  // namespace

void ask_low_latency(int fd, const std::string& path) {
  const SerialDriver& driver = serial_driver();
  serial_struct before{};
  if (driver.get_serial(fd, &before) != 0) return;  // a pty, or no such ioctl: nothing to ask
  if (!(before.flags & ASYNC_LOW_LATENCY)) {
    // Starts from the driver's own answer, so the other settings go back unchanged.
    serial_struct wanted = before;
    wanted.flags |= ASYNC_LOW_LATENCY;
    // A refused request changed nothing, so there is nothing to put back.
    if (driver.set_serial(fd, &wanted) == 0) tty_remember_serial_flags(fd, before.flags);
  }
  const std::string name = kernel_name(path);
  int timer_ms = driver.latency_timer_ms(name.c_str());
  // The timer as it reads now tells whether the request took.
  if (timer_ms > 1) say_what_it_costs(path, name, timer_ms);
}

}  // namespace line
