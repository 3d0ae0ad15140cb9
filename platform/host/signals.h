// Host signals as DOS breaks. SIGINT, SIGTERM and SIGHUP only raise a break
// request, which the machine hands to the installed break handler at its
// next delay, keyboard look or port access with interrupts on. Before a
// handler is installed (and for a second signal while one is still
// pending) they end the process as they would have, and so does every
// other signal whose default is to end it (SIGQUIT, SIGUSR1, SIGALRM, a
// fault, ...): each first puts every terminal back and lets the
// exclusive locks go. SIGPIPE is ignored: a reader of standard output
// that goes away must not cut a burn short.
#pragma once

namespace pc {

void install_signal_handlers();
// Whether a break handler is installed: from then on breaks are requests.
void set_breaks_handled(bool handled);
// Raises a break request as a signal would (scripted keyboards in tests).
void request_break();
// True once for each pending request; clears it.
bool take_break_request();
// Readable while a request is pending, so that a wait wakes at once.
int break_wake_fd();

}  // namespace pc
