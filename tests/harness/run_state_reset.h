// In-process runs one after the other: each starts as a run of its own
// does, from a fresh record of the run's state.
#pragma once

// Everything the tool keeps of a run beside the target's record and the
// device goes back to how a process starts. An event stream still open
// is closed without its end event, as a run's end would close it (a
// descriptor up to 2 stays, as there): no descriptor is left behind.
void reset_run_state();
