// Quick exchanges, asked for with VANTREL_QUICK=1: an exchange ends as soon
// as the monitor has plainly finished answering, instead of after a whole
// quiet wait.
//
// The monitor's description teaches how it ends an answer: the prompt it
// prints behind it ("> " on the simulated board), which must also stand
// before it, behind the answers to the wake text. Once that is known, an
// exchange whose command has been echoed in full ends when its reply ends
// with the prompt and a short guard of quiet (a few character times) has
// passed; the load command, which the monitor answers by taking raw data,
// ends once its echo is complete and the guard has passed. Command
// characters go out as soon as the echo of the one before has come, with
// the 20 ms pause only where none comes. Wherever it cannot tell (no prompt
// learned, a reply that does not end with it, a monitor that echoes
// nothing) an exchange is the faithful one: against a monitor that gives
// no sign of completion its bytes and their timing are exactly those.
//
// Knowing the prompt, it is also more patient where the monitor needs
// time: an erase, which holds the monitor silent, ends with the prompt
// behind it, however long the flash takes, up to a minute; a load of no
// bytes, which the monitor answers with its CRC in its own time, is
// gathered as any other answer.
#pragma once

#include <cstdint>

#include "serial/device.h"

// Whether quick exchanges were asked for.
bool quick_exchanges();

// The loop of one exchange in the quick mode: sends `command`, gathers the
// reply into `reply` (room for kReplyBytes and a NUL) and returns how many
// bytes it holds. `count` is the exchange's wait factor, in units of the
// reply_timeout set for it.
int quick_gather(Device* device, const char* command, int16_t count, char* reply);

// Whether the last exchange was an erase that the monitor had not answered
// when the quick exchange's patience ran out: a minute without its prompt.
bool quick_erase_unended();

// For the receipt of a faithful run, what the quick mode would have made of
// its exchanges. The prompt learned from a faithful reply, as the quick
// mode learns it from its first (only where none is known yet):
void quick_learn(const char* reply, int stored);
bool quick_knows_prompt();
// Whether a quick exchange would have ended this one a guard of quiet
// behind its reply's last byte: the command echoed in full, and the reply
// ending with the prompt, or the command a load that takes bytes.
bool quick_would_end(const char* command, const char* reply, int stored);
bool quick_load_command(const char* command);
// That guard in µs at `rate` bit/s (0 or less: not known).
int64_t quick_guard_us(int32_t rate);
