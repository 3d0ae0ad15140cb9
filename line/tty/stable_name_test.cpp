// The names host serial devices keep notes under: a by-id link where one
// points at the device, the path as given where none does, and none for a
// pty, checked against stand-in by-id folders.
#include "line/tty/stable_name.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "line/tty/host_serial.h"
#include "tests/support/temp_dir.h"

namespace line {
namespace {

// path is initialised from dir, so dir must stay declared before it.
struct Folder {
  test::TempDir dir{"by-id"};
  const std::string path = dir.path();
  // A failed ASSERT here returns from link() only; the test that called it runs on.
  void link(const std::string& name, const std::string& to) const {
    ASSERT_EQ(symlink(to.c_str(), (dir / name).c_str()), 0);
  }
};

// Links are matched by the device number they lead to, so /dev/null and /dev/zero can stand for
// two adapters.
TEST(StableName, AByIdLinkNamesTheDeviceItPointsAt) {
  Folder by_id;
  by_id.link("usb-Prolific_PL2303-if00-port0", "/dev/zero");
  by_id.link("usb-FTDI_FT232R_A10K-if00-port0", "/dev/null");
  by_id.link("usb-FTDI_FT232R_A10K-if01-port0", "/dev/null");
  // Neither this link nor the plain file below may match: stat fails on the one, and the other is
  // no character device.
  by_id.link("dangling", by_id.path + "/nowhere");
  std::ofstream(by_id.path + "/plain") << "x";

  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(stable_name(fd, "/dev/null", by_id.path), by_id.path + "/usb-FTDI_FT232R_A10K-if00-port0")
      << "the first of its links, the same one every run";
  Folder empty;
  EXPECT_EQ(stable_name(fd, "/dev/null", empty.path), "/dev/null") << "no link: the path as given";
  // A by-id folder that cannot be opened counts as one without links.
  EXPECT_EQ(stable_name(fd, "/dev/null", empty.path + "/missing"), "/dev/null");
  close(fd);
}

TEST(StableName, APtyKeepsNone) {
  int master = -1, slave = -1;
  char path[128];
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  struct stat st{};
  ASSERT_EQ(fstat(slave, &st), 0);
  EXPECT_TRUE(is_pty(st.st_rdev));
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_FALSE(is_pty(st.st_rdev));

  Folder by_id;
  by_id.link("usb-FTDI_FT232R_A10K-if00-port0", path);
  // stable_name asks is_pty before it looks at the folder, so the link is never considered.
  EXPECT_EQ(stable_name(slave, path, by_id.path), "") << "even where a link points at it";
  // The master stays open, which keeps the pty alive and its path valid for open_host_serial
  // below.
  close(slave);

  OpenError err;
  auto l = open_host_serial(path, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_EQ(l->name(), path);
  EXPECT_EQ(l->note_name(), "");
  l.reset();
  close(master);
}

}  // namespace
}  // namespace line
