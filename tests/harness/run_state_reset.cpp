#include "tests/harness/run_state_reset.h"

#include <unistd.h>

#include "record/run_state.h"

void reset_run_state() {
  if (run_state.events.fd > 2) close(run_state.events.fd);
  run_state = RunState{};
}
