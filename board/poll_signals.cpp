/*
 * Turns signals into one flag per number, set by a handler and read or cleared by ordinary code.
 */
#include "board/poll_signals.h"

namespace board {
namespace {

volatile sig_atomic_t came[NSIG];

void on_signal(int sig) {
  if (sig > 0 && sig < NSIG) came[sig] = 1;
}

}  // namespace

void catch_during_wait(std::initializer_list<int> signals, sigset_t* during_wait) {
  sigset_t block;
  sigemptyset(&block);
  for (int s : signals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, during_wait);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  for (int s : signals) {
    // On a second call the old mask already blocks these signals; left in, they could not end the
    // wait.
    sigdelset(during_wait, s);
    sigaction(s, &sa, nullptr);
  }
}

bool signal_came(int sig) { return sig > 0 && sig < NSIG && came[sig]; }

bool take_signal(int sig) {
  if (!signal_came(sig)) return false;
  came[sig] = 0;
  return true;
}

}  // namespace board
