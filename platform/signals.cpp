#include "platform/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "line/tty_registry.h"
#include "platform/console_keyboard.h"

namespace pc {
namespace {

volatile sig_atomic_t break_pending = 0;
volatile sig_atomic_t breaks_handled = 0;
int wake_pipe[2] = {-1, -1};

void die_by(int sig) {
  line::tty_restore_all();
  signal(sig, SIG_DFL);
  raise(sig);
}

void on_break_signal(int sig) {
  if (!breaks_handled || break_pending) {
    die_by(sig);
    return;
  }
  break_pending = 1;
  if (wake_pipe[1] >= 0) {
    int saved = errno;
    [[maybe_unused]] ssize_t n = write(wake_pipe[1], "b", 1);
    errno = saved;
  }
}

void on_quit(int sig) { die_by(sig); }

// Ctrl-Z: give the shell its terminal back as it was, stop, and take the
// console up again when continued.
void on_stop(int) {
  int saved = errno;
  line::tty_put_back(0);
  raise(SIGSTOP);
  console_keyboard_resume();
  errno = saved;
}

void handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void install_signal_handlers() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  handle(SIGINT, on_break_signal);
  handle(SIGTERM, on_break_signal);
  handle(SIGHUP, on_break_signal);
  handle(SIGQUIT, on_quit);
  handle(SIGTSTP, on_stop);
  // A closed pipe on stdout or stderr is an error to ignore, not a death
  // that would leave a serial port raw.
  signal(SIGPIPE, SIG_IGN);
}

void set_breaks_handled(bool handled) { breaks_handled = handled; }

void request_break() { on_break_signal(SIGINT); }

bool take_break_request() {
  if (!break_pending) return false;
  char buf[16];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
  }
  break_pending = 0;
  return true;
}

int break_wake_fd() { return wake_pipe[0]; }

}  // namespace pc
