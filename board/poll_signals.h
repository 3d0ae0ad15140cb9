// Signals that a serving program takes only inside its ppoll: blocked the
// rest of the time, so that none slips in between the look at its flag
// and the wait, and the wait ends when one comes.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace board {

// Blocks `signals` and catches each into its flag; *during_wait becomes
// the mask to hand ppoll (the mask before, without them).
void catch_during_wait(std::initializer_list<int> signals, sigset_t* during_wait);
// Whether `sig` has come (and it stays noted).
bool signal_came(int sig);
// Whether `sig` has come since the last look; the look clears it.
bool take_signal(int sig);

}  // namespace board
