// What to say when the host refuses to open a serial device: who may open
// it, and what the user can do about it. A group is named to join only
// where its members may read and write the device and it is not root;
// otherwise the device's mode and owners are shown as ls -l shows them,
// with a udev rule that gives the device to a group, or, for a
// pseudo-terminal, which udev does not manage, its owner and how to open
// it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace line {

// The cure for `path`, as it is now; empty when it cannot be looked at.
// Each line is to be said on its own.
std::string access_cure(const std::string& path);
// The same for a device that stat gave as `st`.
std::string access_cure(const std::string& path, const struct stat& st);

}  // namespace line
