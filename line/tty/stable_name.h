// The name a host serial device keeps from one run to the next, for what
// the host notes about a line between runs. A USB adapter's ttyUSB number
// follows the order adapters were plugged in; its /dev/serial/by-id link
// names the adapter itself. A pseudo-terminal keeps nothing: its number is
// reused at once, and its far end ends with it.
#pragma once

#include <sys/types.h>

#include <string>

namespace line {

inline constexpr char kSerialByIdDir[] = "/dev/serial/by-id";

// The kernel's name of the device at `path` (ttyUSB0), through any links
// (/dev/serial/by-id/...): what udev's KERNEL and /sys/class/tty call it.
std::string kernel_name(const std::string& path);
// Whether the character device `rdev` is the terminal side of a pty.
bool is_pty(dev_t rdev);
// The link in `dir` that points at the character device `rdev`, as
// dir/NAME; empty when none does.
std::string by_id_link(dev_t rdev, const std::string& dir = kSerialByIdDir);
// For the device open on `fd` as `path`: its by-id link, else `path`
// itself; empty for a pty or what is no character device.
std::string stable_name(int fd, const std::string& path, const std::string& by_id_dir = kSerialByIdDir);

}  // namespace line
