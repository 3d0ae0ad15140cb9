// Whose a terminal is: read from a stand-in /proc and /sys for the forms
// the host writes, and for real from a pseudo-terminal that a child has
// made its session's controlling terminal.
#include "line/tty/tty_holders.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "line/line.h"
#include "line/tty/host_serial.h"
#include "tests/support/session_pty.h"
#include "tests/support/temp_dir.h"

namespace line {
namespace {

// tty_nr as the kernel writes it: major in bits 8-19, minor in bits 0-7
// and 20-31.
unsigned long long tty_nr(unsigned major, unsigned minor) {
  return (minor & 0xFFu) | (major << 8) | (static_cast<unsigned long long>(minor & ~0xFFu) << 12);
}

std::string stat_line(int pid, const std::string& command, char state, int session, unsigned long long nr) {
  return std::to_string(pid) + " (" + command + ") " + state + " 1 " + std::to_string(session) + " " +
         std::to_string(session) + " " + std::to_string(nr) + " -1 4194560 0 0 0\n";
}

class StandInRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    put("proc/1/stat", stat_line(1, "init", 'S', 1, 0));
    // A getty on ttyS1 (4:65), and a shell with a child on pts/300
    // (136:300, a minor above 255).
    put("proc/412/stat", stat_line(412, "agetty", 'S', 412, tty_nr(4, 65)));
    put("proc/900/stat", stat_line(900, "vim", 'S', 880, tty_nr(136, 300)));
    put("proc/880/stat", stat_line(880, "ba) (sh", 'S', 880, tty_nr(136, 300)));
    // A zombie keeps its tty_nr in the file but holds nothing.
    put("proc/950/stat", stat_line(950, "gone", 'Z', 950, tty_nr(136, 7)));
    // A getty on ttyS3 (4:67) that names itself with ESC, DEL and a byte
    // above them.
    put("proc/777/stat", stat_line(777, "a\x1b[2Jb\x7f\xe9" "c", 'S', 777, tty_nr(4, 67)));
    put("proc/self/stat", stat_line(1, "init", 'S', 1, tty_nr(136, 8)));
    put("sys/class/tty/console/active", "tty0 ttyS0\n");
    put("sys/class/tty/ttyS0/dev", "4:64\n");
    put("sys/class/tty/tty0/dev", "4:0\n");
    put("sys/class/tty/tty0/active", "tty2\n");
    put("sys/class/tty/tty2/dev", "4:2\n");
  }
  void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(dir_ / name).parent_path());
    dir_.put(name, text);
  }
  std::string whose(unsigned major, unsigned minor) {
    return tty_holder(makedev(major, minor), *host_tty_holders(dir_.path()));
  }
  test::TempDir dir_{"tty-holders"};
};

TEST_F(StandInRoot, SessionsAndConsolesAreNamed) {
  const struct {
    unsigned major, minor;
    std::string says;
  } cases[] = {
      {4, 65, "refused: it is the controlling terminal of a running session (process 412, agetty)"},
      {136, 300, "refused: it is the controlling terminal of a running session (process 880, ba) (sh)"},
      {4, 64, "refused: it is the system console (ttyS0)"},
      {4, 0, "refused: it is the system console (tty0)"},
      {4, 2, "refused: it is the system console (tty2)"},
      {5, 1, "refused: it is the system console"},
      {5, 0, "refused: it is the terminal of this very session"},
      {4, 67, "refused: it is the controlling terminal of a running session (process 777, a?[2Jb??c)"},
      {136, 7, ""},    // its only holder is a zombie
      {136, 8, ""},    // "self" is no process number
      {136, 44, ""},   // 300 & 0xFF: the high bits of the minor count
      {4, 66, ""},
      {188, 0, ""},    // a USB adapter nobody holds
  };
  for (const auto& c : cases) EXPECT_EQ(whose(c.major, c.minor), c.says) << c.major << ":" << c.minor;
}

// tty0 is whichever virtual console is in front: with the console
// elsewhere, it is held as that one is.
TEST_F(StandInRoot, TtyZeroIsTheVirtualConsoleInFront) {
  put("sys/class/tty/console/active", "ttyS0\n");
  put("sys/class/tty/tty0/active", "tty1\n");
  put("sys/class/tty/tty1/dev", "4:1\n");
  put("proc/415/stat", stat_line(415, "agetty", 'S', 415, tty_nr(4, 1)));
  const std::string getty = "refused: it is the controlling terminal of a running session (process 415, agetty)";
  EXPECT_EQ(whose(4, 1), getty);
  EXPECT_EQ(whose(4, 0), getty);
  put("proc/415/stat", stat_line(415, "agetty", 'Z', 415, tty_nr(4, 1)));
  EXPECT_EQ(whose(4, 0), "") << "nobody on the console in front";
  put("sys/class/tty/console/active", "tty1\n");
  EXPECT_EQ(whose(4, 0), "refused: it is the system console (tty1)");
}

// Sessions as a host lists them, in the order given, with no console.
class ListedSessions final : public TtyHolders {
 public:
  explicit ListedSessions(std::vector<TtySession> sessions) : sessions_(std::move(sessions)) {}
  std::vector<TtySession> sessions() const override { return sessions_; }
  std::vector<ConsoleTty> consoles() const override { return {}; }
  bool front_console(ConsoleTty*) const override { return false; }

 private:
  std::vector<TtySession> sessions_;
};

// The holder named is the session's leader (the login, the getty) where
// it is seen, though pids wrap and a member's may be lower; else the
// lowest pid. The same whichever order /proc lists them in.
TEST(TtyHolder, TheSessionLeaderIsNamedElseTheLowestPid) {
  const dev_t tty = makedev(4, 65);
  const dev_t other = makedev(4, 66);
  const struct {
    const char* what;
    std::vector<TtySession> sessions;
    std::string named;
  } cases[] = {
      {"the leader, above a member", {{1100, 1200, "vim", tty}, {1200, 1200, "bash", tty}}, "1200, bash"},
      {"the leader, among members",
       {{1300, 1200, "less", tty}, {1200, 1200, "bash", tty}, {1100, 1200, "vim", tty}},
       "1200, bash"},
      {"no leader seen: the lowest", {{1300, 1200, "less", tty}, {1250, 1200, "vim", tty}}, "1250, vim"},
      {"a leader elsewhere counts not", {{900, 900, "getty", other}, {1250, 1200, "vim", tty}}, "1250, vim"},
  };
  for (const auto& c : cases) {
    for (bool reversed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (reversed ? ", listed backwards" : ""));
      std::vector<TtySession> listed = c.sessions;
      if (reversed) std::reverse(listed.begin(), listed.end());
      EXPECT_EQ(tty_holder(tty, ListedSessions(listed)),
                "refused: it is the controlling terminal of a running session (process " + c.named + ")");
    }
  }
}

TEST_F(StandInRoot, AHostWithoutTheFilesHoldsNothing) {
  EXPECT_EQ(tty_holder(makedev(4, 64), *host_tty_holders(dir_ / "nothing-here")), "");
}

TEST(TtyHolderOf, APathThatIsNoDeviceIsNobodys) {
  EXPECT_EQ(tty_holder_of("/nonexistent"), "");
  EXPECT_EQ(tty_holder_of("/tmp"), "");
}

// For real: a child that has made a pseudo-terminal its session's
// controlling terminal, as a login does.
TEST(TtyHolderOf, TheControllingTerminalOfAnotherSession) {
  test::SessionPty session;
  ASSERT_TRUE(session.start()) << session.why;
  EXPECT_EQ(tty_holder_of(session.path), "refused: it is the controlling terminal of a running session (process " +
                                             std::to_string(session.pid) + ", " + test::kSessionCommand + ")");
  session.end();
  EXPECT_EQ(tty_holder_of(session.path), "") << "once the session is over, nobody holds it";
}

TEST(HostSerial, ASessionsTerminalIsRefusedBeforeAnythingMoves) {
  test::SessionPty session;
  ASSERT_TRUE(session.start()) << session.why;
  termios before{};
  ASSERT_EQ(tcgetattr(session.master, &before), 0);

  OpenError err;
  EXPECT_EQ(open_host_serial(session.path, &err), nullptr);
  EXPECT_EQ(err.why, session.path + ": refused: it is the controlling terminal of a running session (process " +
                         std::to_string(session.pid) + ", " + test::kSessionCommand + ")");
  EXPECT_TRUE(err.not_ours);
  termios after{};
  ASSERT_EQ(tcgetattr(session.master, &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the settings are untouched (not made raw)";
  // Not opened, so not locked either.
  int fd = open(session.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);

  session.end();
  EXPECT_NE(open_host_serial(session.path, &err), nullptr) << err.why;
}

}  // namespace
}  // namespace line
