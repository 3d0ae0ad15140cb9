#include "platform/host/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "line/tty/tty_registry.h"
#include "platform/host/console_keyboard.h"

namespace pc {
namespace {

volatile sig_atomic_t break_pending = 0;
volatile sig_atomic_t breaks_handled = 0;
int wake_pipe[2] = {-1, -1};

// What each signal did before we took it over, so that it can end the
// process exactly as it would have (a sanitizer's fault report included).
struct sigaction previous[NSIG];

// Every terminal back as it was, the locks let go, then the signal's own
// action. For a fault, returning runs the faulting instruction again,
// which now meets that action.
void die_by(int sig) {
  line::tty_restore_all();
  sigaction(sig, &previous[sig], nullptr);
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

void on_fatal(int sig) { die_by(sig); }

// A stop from outside (kill -TSTP; the console's own Ctrl-Z is a key):
// give the shell its terminal back as it was, stop, and take the console
// up again when continued.
void on_stop(int) {
  int saved = errno;
  line::tty_put_back(0);
  raise(SIGSTOP);
  console_keyboard_resume();
  errno = saved;
}

// A signal the tool was started with ignored (nohup, a background job)
// stays ignored.
void handle(int sig, void (*fn)(int)) {
  struct sigaction sa {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(sig, &sa, &previous[sig]) == 0 && previous[sig].sa_handler == SIG_IGN)
    sigaction(sig, &previous[sig], nullptr);
}

// Signals whose default action ends the process, other than the breaks.
constexpr int kFatal[] = {
    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV, SIGUSR1, SIGUSR2,
    SIGALRM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

}  // namespace

void install_signal_handlers() {
  if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  handle(SIGINT, on_break_signal);
  handle(SIGTERM, on_break_signal);
  handle(SIGHUP, on_break_signal);
  for (int sig : kFatal) handle(sig, on_fatal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) handle(sig, on_fatal);
  handle(SIGTSTP, on_stop);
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
