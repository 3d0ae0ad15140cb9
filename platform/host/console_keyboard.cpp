#include "platform/host/console_keyboard.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "line/notice.h"
#include "line/tty/tty_registry.h"
#include "platform/host/key_decoder.h"
#include "platform/host/keyboard.h"

namespace pc {
namespace {

constexpr int kConsole = 0;
// Reading stops while this many codes wait, so that a huge pipe on standard
// input is not taken into memory; the rest waits in the pipe.
constexpr size_t kMaxWaiting = 4096;

// The raw settings the keyboard gave the console, for a resume after a stop.
// Read inside a signal handler: the settings are written before the flag.
termios raw_settings{};
volatile sig_atomic_t raw_applied = 0;

bool set_console(const termios& t) {
  while (tcsetattr(kConsole, TCSANOW, &t) != 0)
    if (errno != EINTR) return false;
  return true;
}

class ConsoleKeyboard final : public Keyboard {
 public:
  // A standard input that is closed now must stay alone later: whatever the
  // program opens next would get descriptor 0 and is no keyboard.
  ConsoleKeyboard() : open_at_start_(fcntl(kConsole, F_GETFD) != -1) {}

  bool hit(uint64_t now_us) override {
    look(now_us);
    return decoder_.pending(now_us);
  }

  int get(uint64_t now_us) override {
    look(now_us);
    return decoder_.next(now_us);
  }

  // A terminal never ends this way: its hang-up is a signal.
  bool ended(uint64_t now_us) override {
    look(now_us);
    return ended_ && !tty_ && !decoder_.pending(now_us) && decoder_.queued() == 0;
  }

  int wait_fd() const override {
    // Not before the first look (nobody asked for keys yet), not after the
    // end, and not while the buffer is full: a descriptor that stays
    // readable would only make the wait spin.
    if (!started_ || ended_ || decoder_.queued() >= kMaxWaiting) return -1;
    return kConsole;
  }

  void pump(uint64_t now_us) override {
    if (started_) read_in(now_us);
  }

  // A lone ESC becomes the Escape key when its time runs out.
  uint64_t next_event_us() const override { return decoder_.deadline_us(); }

 private:
  // Keys are read in when the machine's wait finds standard input
  // readable (pump): a look costs no system call, so a loop of looks and
  // 1 ms sleeps makes one wait a step. The first look reads what is there.
  void look(uint64_t now_us) {
    if (started_) return;
    start();
    read_in(now_us);
  }

  void start() {
    started_ = true;
    if (!open_at_start_ || fcntl(kConsole, F_GETFD) == -1) {
      ended_ = true;
      return;
    }
    if (!isatty(kConsole)) return;  // a pipe or a file: bytes as they come
    tty_ = true;
    decoder_ = KeyDecoder(KeyDecoder::Mode::kTerminal);
    set_raw();
  }

  void set_raw() {
    termios t;
    if (tcgetattr(kConsole, &t) != 0) {
      line::notice("cannot set up the console keyboard: %s", strerror(errno));
      return;
    }
    // A change that could not be undone would leave the user's shell broken.
    if (!line::tty_remember(kConsole)) {
      line::notice("cannot set up the console keyboard: no room to keep its settings");
      return;
    }
    // Every key as it is typed, unechoed: Enter as 0x0D, Ctrl-S, Ctrl-Q,
    // Ctrl-Z and Ctrl-\ as keys for the target. Ctrl-C alone stays a signal
    // (the break); output is left alone so that "\n" still ends a line on
    // the screen.
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    t.c_lflag |= ISIG;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // Flagged before it is applied: a stop in between must still resume raw.
    raw_settings = t;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    raw_applied = 1;
    // tcsetattr succeeds when any one change took: read back what holds.
    const char* why = nullptr;
    termios now;
    if (!set_console(t) || tcgetattr(kConsole, &now) != 0)
      why = strerror(errno);
    else if ((now.c_lflag & (ICANON | ECHO)) != 0 || (now.c_iflag & ICRNL) != 0)
      why = "the terminal kept its line mode";
    if (why) {
      raw_applied = 0;
      line::tty_restore(kConsole);
      line::notice("cannot set the console to raw mode: %s", why);
    }
  }

  // Takes in what standard input has now, without blocking: each read
  // follows a poll that found it readable. O_NONBLOCK is not used, as the
  // shell shares the descriptor's flags and would find them changed.
  void read_in(uint64_t now_us) {
    uint8_t buf[256];
    while (!ended_ && decoder_.queued() < kMaxWaiting) {
      pollfd p{kConsole, POLLIN, 0};
      int r = poll(&p, 1, 0);
      if (r <= 0) return;  // nothing yet, or a signal came in: next look
      if (p.revents & POLLNVAL) {
        ended_ = true;
        return;
      }
      ssize_t n = read(kConsole, buf, sizeof buf);
      if (n > 0) {
        decoder_.feed(buf, static_cast<size_t>(n), now_us);
        continue;
      }
      if (n < 0 && errno == EINTR) return;
      if (n < 0 && errno == EAGAIN && !(p.revents & (POLLHUP | POLLERR))) return;
      // End of input, a hangup (EIO) or a broken descriptor: nothing more
      // will come.
      ended_ = true;
    }
  }

  bool open_at_start_;
  bool started_ = false;
  bool ended_ = false;
  bool tty_ = false;
  KeyDecoder decoder_{KeyDecoder::Mode::kPlainBytes};
};

}  // namespace

void console_keyboard_resume() {
  if (!raw_applied) return;
  int saved_errno = errno;
  set_console(raw_settings);
  errno = saved_errno;
}

std::unique_ptr<Keyboard> make_console_keyboard() { return std::make_unique<ConsoleKeyboard>(); }

}  // namespace pc
