// A line that has gone (an adapter pulled, a server gone) brings nothing
// more, so the driver does not wait on it: a wait for the board, or a byte
// sent, on such a line ends the run at once (com_port's on_line_gone).
// Terminal mode holds on instead, and asks for the line to come back.
#pragma once

#include "serial/device.h"

// Whether the open port's line has gone, and every byte it brought has
// been taken.
bool com_line_gone(Device* device);
// One try, which never waits, to have the port's line back by the name
// it had; true once it is live again.
bool com_line_back(Device* device);

// While set, waits and bytes sent on a gone line go on as on a silent
// one, for a caller that watches com_line_gone itself (terminal mode).
// Returns the setting before.
bool com_hold_on_loss(bool hold);
// Whether a line that has gone ends the run now: it has, and nobody holds on.
bool com_loss_ends_run(Device* device);
