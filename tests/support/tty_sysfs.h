// A stand-in for /sys/class/tty in a folder of the test's own, laid out as
// the kernel lays it out (NAME/type, NAME/device/latency_timer,
// NAME/device/driver -> .../drivers/ftdi_sio), that the kernel's sysfs
// readers read while it lasts.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace test {

class TtySysfs {
 public:
  TtySysfs();
  ~TtySysfs();  // the host's /sys/class/tty again
  TtySysfs(const TtySysfs&) = delete;
  TtySysfs& operator=(const TtySysfs&) = delete;

  // The tty `name` is shown, with no files yet.
  void add(const std::string& name) const;
  // Writes `text` to NAME/FILE (FILE may be "device/latency_timer").
  void put(const std::string& name, const std::string& file, const std::string& text) const;
  // NAME/device/driver, linked as the kernel links it to its driver on
  // `bus` ("usb-serial", "platform").
  void driver(const std::string& name, const std::string& bus, const std::string& driver) const;
  // The path of NAME/FILE.
  std::string path(const std::string& name, const std::string& file = "") const;
  const std::string& root() const { return dir_.path(); }

 private:
  TempDir dir_{"tty-sysfs"};
};

}  // namespace test
