// The console keyboard on a real descriptor 0. Each test runs in a forked
// child: it replaces standard input and changes terminal settings, and the
// keyboard's raw state is process-wide. A child reports the first thing that
// went wrong as text; empty means all held.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "line/tty/tty_registry.h"
#include "platform/host/console_keyboard.h"
#include "platform/host/key_decoder.h"
#include "platform/host/keyboard.h"
#include "tests/support/in_child.h"

namespace pc {
namespace {

using Codes = std::vector<int>;

int open_master() {
  int m = test::high_fd(posix_openpt(O_RDWR | O_NOCTTY));
  if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) return -1;
  return m;
}

// Keys from `k` until `count` have come or it stays silent for seconds;
// waits on its descriptor as the machine does.
Codes collect(Keyboard& k, size_t count, uint64_t now_us) {
  Codes got;
  for (int idle = 0; got.size() < count && idle < 50;) {
    while (k.hit(now_us)) got.push_back(k.get(now_us));
    if (got.size() >= count || k.wait_fd() < 0) break;
    pollfd p{k.wait_fd(), POLLIN, 0};
    if (poll(&p, 1, 100) == 0) ++idle;
    k.pump(now_us);
  }
  return got;
}

bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

// A pseudo-terminal whose slave is descriptor 0; returns the master.
int pty_as_stdin(bool controlling) {
  int m = open_master();
  if (m < 0) return -1;
  if (controlling && setsid() < 0) return -1;
  // Opened without O_NOCTTY by a session leader: it becomes the child's
  // terminal, so Ctrl-C typed into it is a signal.
  int s = open(ptsname(m), controlling ? O_RDWR : O_RDWR | O_NOCTTY);
  if (s < 0 || dup2(s, 0) != 0) return -1;
  if (s != 0) close(s);
  return m;
}

bool send(int master, const std::string& bytes) {
  return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

std::string show(const Codes& c) { return testing::PrintToString(c); }

volatile sig_atomic_t got_sigint = 0;
volatile sig_atomic_t got_stop_or_quit = 0;

TEST(ConsoleKeyboard, TerminalIsRawFromTheFirstLookAndDecoded) {
  EXPECT_EQ("", test::in_child([]() -> std::string {
    int m = pty_as_stdin(true);
    if (m < 0) return "no pty";
    termios before;
    tcgetattr(0, &before);
    if (!(before.c_lflag & ICANON)) return "the pty did not start cooked";

    auto k = make_console_keyboard();
    termios t;
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON)) return "terminal changed before the first look";
    if (k->wait_fd() != -1) return "a descriptor to wait on before the first look";

    const uint64_t now = 1000000;
    if (k->hit(now)) return "a key out of nowhere";
    tcgetattr(0, &t);
    if (t.c_lflag & (ICANON | ECHO | ECHONL | IEXTEN)) return "line mode or echo left on";
    if (!(t.c_lflag & ISIG)) return "signals turned off";
    if (t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP)) return "input translation left on";
    if ((t.c_oflag & (OPOST | ONLCR)) != (before.c_oflag & (OPOST | ONLCR))) return "output changed";
    if (t.c_cc[VMIN] != 1 || t.c_cc[VTIME] != 0) return "VMIN/VTIME not 1/0";
    if (k->wait_fd() != 0) return "no descriptor to wait on";

    // Enter, Ctrl-S and Ctrl-Q are keys; sequences are decoded.
    if (!send(m, "\x1bx\r\x13\x11" "a\x1b[A")) return "write failed";
    Codes want{0, 0x2D, 0x0D, 0x13, 0x11, 'a', 0, 0x48};
    Codes got = collect(*k, want.size(), now);
    if (got != want) return "keys " + show(got);

    // Ctrl-Z and Ctrl-\ are keys for the target, not a stop and a quit.
    signal(SIGTSTP, [](int) { got_stop_or_quit = 1; });
    signal(SIGQUIT, [](int) { got_stop_or_quit = 1; });
    if (!send(m, "\x1a\x1c")) return "write failed";
    got = collect(*k, 2, now);
    if (got_stop_or_quit) return "Ctrl-Z or Ctrl-\\ was a signal";
    if (got != Codes{0x1A, 0x1C}) return "Ctrl-Z and Ctrl-\\ gave " + show(got);
    if (k->ended(now)) return "a terminal reads as ended";

    // Ctrl-C is the kernel's: a SIGINT, not a key.
    signal(SIGINT, [](int) { got_sigint = 1; });
    if (!send(m, "\x03" "b")) return "write failed";
    got = collect(*k, 1, now);
    if (!got_sigint) return "Ctrl-C was no signal";
    if (got != Codes{'b'}) return "keys after Ctrl-C " + show(got);

    // A lone ESC waits for the rest of a sequence, then is the Escape key.
    if (!send(m, "\x1b") || !wait_readable(0)) return "ESC did not arrive";
    k->pump(now);
    if (k->hit(now)) return "ESC given before its time ran out";
    if (k->next_event_us() != now + kEscTimeoutUs) return "no deadline for the lone ESC";
    got = collect(*k, 1, now + kEscTimeoutUs);
    if (got != Codes{0x1B}) return "lone ESC gave " + show(got);

    // A stop gives the shell its settings; continuing takes raw mode back.
    line::tty_put_back(0);
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON)) return "put back did not give line mode";
    console_keyboard_resume();
    tcgetattr(0, &t);
    if (t.c_lflag & (ICANON | ECHO)) return "resume did not set raw again";

    line::tty_restore_all();
    tcgetattr(0, &t);
    if (t.c_lflag != before.c_lflag || t.c_iflag != before.c_iflag || t.c_oflag != before.c_oflag)
      return "settings not restored";
    return "";
  }));
}

TEST(ConsoleKeyboard, ResumeDoesNothingWhenRawWasNeverSet) {
  EXPECT_EQ("", test::in_child([]() -> std::string {
    if (pty_as_stdin(false) < 0) return "no pty";
    console_keyboard_resume();
    termios t;
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON)) return "resume changed a terminal the keyboard never set";
    return "";
  }));
}

TEST(ConsoleKeyboard, PipeGivesBytesAsTheyCome) {
  EXPECT_EQ("", test::in_child([]() -> std::string {
    int p[2];
    if (!test::make_high_pipe(p)) return "pipe failed";
    std::string in("a\x1bx\x1b[A\0-", 8);
    if (!send(p[1], in)) return "write failed";
    close(p[1]);
    dup2(p[0], 0);
    auto k = make_console_keyboard();
    // A NUL stays a pair of its own, so '-' after it is no ALT-X.
    Codes want{'a', 0x1B, 'x', 0x1B, '[', 'A', 0, 0x03, '-'};
    if (k->ended(0)) return "ended before its keys were taken";
    Codes got = collect(*k, want.size() + 1, 0);
    if (got != want) return "keys " + show(got);
    if (k->wait_fd() != -1) return "still a descriptor to wait on after the end";
    if (!k->ended(0)) return "not ended after its last key";
    return "";
  }));
}

// Reading stops while the buffer is full; nothing is lost meanwhile.
TEST(ConsoleKeyboard, LargePipeIsTakenInPartsAndWhole) {
  EXPECT_EQ("", test::in_child([]() -> std::string {
    int p[2];
    if (!test::make_high_pipe(p)) return "pipe failed";
    std::string in;
    for (int i = 0; i < 20000; ++i) in += static_cast<char>(1 + i % 251);
    if (!send(p[1], in)) return "write failed";  // fits a pipe's 64 KiB
    close(p[1]);
    dup2(p[0], 0);
    auto k = make_console_keyboard();
    if (!k->hit(0)) return "no key";
    if (k->wait_fd() != -1) return "a full buffer still asks to be woken";
    Codes got = collect(*k, in.size() + 1, 0);
    if (got.size() != in.size()) return "got " + std::to_string(got.size()) + " keys";
    for (size_t i = 0; i < in.size(); ++i)
      if (got[i] != static_cast<uint8_t>(in[i])) return "key " + std::to_string(i) + " differs";
    if (k->wait_fd() != -1) return "still a descriptor to wait on after the end";
    return "";
  }));
}

struct NoInput {
  const char* name;
  std::function<bool()> set_up;  // makes descriptor 0 what the case needs
};

std::ostream& operator<<(std::ostream& os, const NoInput& c) { return os << c.name; }

class ConsoleKeyboardNoInput : public testing::TestWithParam<NoInput> {};

// CI runs with nothing on standard input: no keys, and nothing to wait on,
// so that no wait spins on a descriptor that is always ready.
TEST_P(ConsoleKeyboardNoInput, NoKeysAndNothingToWaitOn) {
  const NoInput& c = GetParam();
  EXPECT_EQ("", test::in_child([&c]() -> std::string {
    if (!c.set_up()) return "set-up failed";
    auto k = make_console_keyboard();
    if (k->hit(0) || k->get(0) != -1) return "a key";
    if (k->wait_fd() != -1) return "a descriptor to wait on";
    k->pump(0);
    if (k->hit(1) || k->wait_fd() != -1) return "a key or descriptor later";
    if (!k->ended(1)) return "no input reads as not ended";
    return "";
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleKeyboardNoInput,
    testing::Values(NoInput{"dev_null",
                            [] {
                              int fd = open("/dev/null", O_RDONLY);
                              return fd == 0 || (fd > 0 && dup2(fd, 0) == 0);
                            }},
                    NoInput{"closed", [] { return close(0) == 0 || errno == EBADF; }},
                    NoInput{"pipe_closed_empty",
                            [] {
                              int p[2];
                              if (!test::make_high_pipe(p)) return false;
                              close(p[1]);
                              return dup2(p[0], 0) == 0;
                            }}),
    [](const testing::TestParamInfo<NoInput>& i) { return i.param.name; });

// Descriptor 0 closed at start and reused later by something the program
// opened (here a terminal): that is no keyboard, and must be left alone.
TEST(ConsoleKeyboard, DescriptorReusedAfterAClosedStartIsLeftAlone) {
  EXPECT_EQ("", test::in_child([]() -> std::string {
    int m = open_master();
    if (m < 0) return "no pty";
    close(0);
    auto k = make_console_keyboard();
    if (open(ptsname(m), O_RDWR | O_NOCTTY) != 0) return "the terminal did not become descriptor 0";
    // A whole line: the terminal is still in line mode.
    if (!send(m, "a\n") || !wait_readable(0)) return "byte did not arrive";
    if (k->hit(0) || k->wait_fd() != -1) return "took the reused descriptor as a keyboard";
    termios t;
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON)) return "changed the reused descriptor's settings";
    return "";
  }));
}

}  // namespace
}  // namespace pc
