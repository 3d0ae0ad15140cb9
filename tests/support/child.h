// Children of the test process that cannot outlive it or hang it: each
// dies with the test process, and each wait for one has a deadline.
#pragma once

#include <sys/types.h>

#include "tests/support/patience.h"

namespace test {

// fork(), with the child set to be killed when the test process ends
// (a crash, a kill, a ctest time-out), across exec as well. -1 when the
// fork failed.
pid_t fork_child();

// Waits for `pid` to end and returns its wait status. A child still
// running after `deadline_ms` is killed (the status then says SIGKILL),
// and *in_time, when given, is false.
int wait_child(pid_t pid, int deadline_ms = kRunDeadlineMs, bool* in_time = nullptr);

}  // namespace test
