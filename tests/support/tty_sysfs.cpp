/*
 * Redirects the line code's tty sysfs lookups to a temporary folder; the destructor undoes this
 * before dir_ is deleted.
 */
#include "tests/support/tty_sysfs.h"

#include <filesystem>

#include "line/tty/serial_driver.h"

namespace test {

TtySysfs::TtySysfs() { line::use_tty_sysfs(dir_.path()); }

TtySysfs::~TtySysfs() { line::use_tty_sysfs(""); }

std::string TtySysfs::path(const std::string& name, const std::string& file) const {
  return file.empty() ? dir_ / name : dir_ / (name + "/" + file);
}

void TtySysfs::add(const std::string& name) const { std::filesystem::create_directories(path(name)); }

void TtySysfs::put(const std::string& name, const std::string& file, const std::string& text) const {
  // TempDir::put creates no folders and reports no failure, so "device" must exist before
  // "device/latency_timer" is written.
  std::filesystem::create_directories(std::filesystem::path(path(name, file)).parent_path());
  dir_.put(name + "/" + file, text);
}

void TtySysfs::driver(const std::string& name, const std::string& bus, const std::string& driver) const {
  std::filesystem::create_directories(path(name, "device"));
  // Nothing here creates the target, so only the link's text counts; a second call for one name
  // throws.
  std::filesystem::create_symlink("../../../../bus/" + bus + "/drivers/" + driver, path(name, "device/driver"));
}

}  // namespace test
