// What a refused open says of who may open the device, for devices as stat
// gives them: a group to join only where its members may read and write
// the device and it is not root; else the device as ls -l shows it and a
// udev rule that gives it to the serial group, or for a pseudo-terminal,
// which udev never sees, its owner.
#include "line/tty/access_cure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace line {
namespace {

gid_t gid_of(const char* name) {
  const group* g = getgrnam(name);
  return g ? g->gr_gid : static_cast<gid_t>(-1);
}

bool this_login_has(gid_t gid) {
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return getegid() == gid;
}

TEST(AccessCure, NamesAGroupOnlyWhereJoiningItWouldOpenTheDevice) {
  const gid_t dialout = gid_of("dialout"), tty = gid_of("tty");
  const passwd* nobody = getpwnam("nobody");
  if (dialout == static_cast<gid_t>(-1) || tty == static_cast<gid_t>(-1) || !nobody)
    GTEST_SKIP() << "needs the groups dialout and tty and the user nobody";
  const std::string path = "/dev/ttyUSB7";
  const std::string join = "add yourself to it (sudo usermod -aG dialout \"$USER\"), then log in again";
  const std::string rule =
      "a udev rule can give it to the group dialout: put KERNEL==\"ttyUSB7\", "
      "GROUP=\"dialout\", MODE=\"0660\" in /etc/udev/rules.d/60-serial.rules, then run sudo udevadm trigger";
  const std::string and_join =
      this_login_has(dialout) ? "" : "\nand join the group: sudo usermod -aG dialout \"$USER\", then log in again";
  struct Case {
    const char* what;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string said;
  };
  const Case cases[] = {
      {"a Debian serial port", 0, dialout, 0660, path + " may be opened by the group dialout: " + join},
      {"the group root", 0, 0, 0660,
       path + " is crw-rw---- root root: only root and the group root may open it\n" + rule + and_join},
      {"root's alone", 0, 0, 0600, path + " is crw------- root root: only root may open it\n" + rule + and_join},
      {"a group that may only read", 0, dialout, 0640,
       path + " is crw-r----- root dialout: only root may open it\n" + rule + and_join},
      {"a terminal's group, which may only write", 0, tty, 0620,
       path + " is crw--w---- root tty: only root may open it\n" + rule + and_join},
      {"another user's", nobody->pw_uid, tty, 0600,
       path + " is crw------- nobody tty: only root and nobody may open it\n" + rule + and_join},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat st{};
    st.st_mode = S_IFCHR | c.mode;
    st.st_uid = c.uid;
    st.st_gid = c.gid;
    EXPECT_EQ(access_cure(path, st), c.said);
  }
}

// udev never sees a pseudo-terminal: its cure is its owner, or the mode
// its owner may change, never a rule.
TEST(AccessCure, APseudoTerminalNamesItsOwnerNotAUdevRule) {
  // Another user's than this login's, which is root's or nobody's.
  const gid_t tty = gid_of("tty");
  const passwd* daemon = getpwnam("daemon");
  if (tty == static_cast<gid_t>(-1) || !daemon) GTEST_SKIP() << "needs the group tty and the user daemon";
  const passwd* me = getpwuid(geteuid());
  ASSERT_NE(me, nullptr);
  const std::string my_name = me->pw_name;
  const std::string others = "it is a pseudo-terminal that daemon's program made: run vantrel as daemon, start "
                             "that program as yourself, or take the pseudo-terminal while it lasts: sudo chown "
                             "\"$USER\" ";
  struct Case {
    const char* what;
    std::string path;
    dev_t rdev;
    uid_t uid;
    mode_t mode;
    std::string said;
  };
  const Case cases[] = {
      {"another user's, as openpty makes it", "/dev/pts/33", makedev(136, 33), daemon->pw_uid, 0620,
       "/dev/pts/33 is crw--w---- daemon tty: only root and daemon may open it\n" + others + "/dev/pts/33"},
      {"one past the first 256", "/dev/pts/300", makedev(137, 44), daemon->pw_uid, 0600,
       "/dev/pts/300 is crw------- daemon tty: only root and daemon may open it\n" + others + "/dev/pts/300"},
      {"a BSD pty", "/dev/ttyp0", makedev(3, 0), daemon->pw_uid, 0600,
       "/dev/ttyp0 is crw------- daemon tty: only root and daemon may open it\n" + others + "/dev/ttyp0"},
      {"this login's own, closed to it", "/dev/pts/7", makedev(136, 7), geteuid(), 0000,
       "/dev/pts/7 is c--------- " + my_name + " tty: only root may open it\nit is a pseudo-terminal of yours: " +
           "chmod u+rw /dev/pts/7 lets you open it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct stat st{};
    st.st_mode = S_IFCHR | c.mode;
    st.st_rdev = c.rdev;
    st.st_uid = c.uid;
    st.st_gid = tty;
    EXPECT_EQ(access_cure(c.path, st), c.said);
  }
}

}  // namespace
}  // namespace line
