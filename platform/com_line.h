// What the tool may ask the host about the line a COM port is wired to:
// its name, for messages, whether its speed is its server's, whether it
// has gone, and the note of a board that a run left at its load speed,
// which the host keeps from one run to the next for lines whose names
// last (a serial device, a server's address).
#pragma once

#include <cstdint>

#include "record/loaded_blocks.h"

namespace pc {

// Wires a COM port that has no line to the line `name` names (a device
// path, or an address such as socket://HOST:PORT), for a name given in
// place of com1 to com4: the port's number, or 0 once the user has been
// told why. The same name again gets the same port.
int wire_named_line(const char* name);

// The line COM`unit` is wired to, as the user named it ("/dev/ttyS0");
// "" when nothing is. Good until the next call.
const char* com_line_name(int unit);

// Whether COM`unit`'s line keeps a speed of its own that the port cannot
// change (raw TCP: the server's port's): a board moved to another speed
// could not be followed. False when nothing is wired.
bool line_speed_fixed(int unit);

// True once COM`unit`'s line has gone for good (an adapter pulled, a
// connection closed) and every byte it brought has been read from the
// UART: the host has said why, naming it. False for a live line.
bool line_gone(int unit);
// One try, which never waits, to open COM`unit`'s line again by the name
// it had, where it has gone; true once the port has a live line again,
// at the speed and DTR the UART gives it.
bool line_back(int unit);

// What a run noted for COM`unit`'s line: the board may be at `load_baud`
// and answer the switch back to `command_baud`, and, where `block_bytes`
// is not 0, may still be taking up to that many bytes of a block. False
// when nothing is noted.
bool left_speed(int unit, int32_t* load_baud, int32_t* command_baud, int32_t* block_bytes);
// Notes that the board on COM`unit`'s line may be at `load_baud` from now
// on (taking a block of `block_bytes`, when not 0), until
// forget_left_speed. A line that keeps no notes ignores it.
void note_left_speed(int unit, int32_t load_baud, int32_t command_baud, int32_t block_bytes = 0);
void forget_left_speed(int unit);

// The blocks of a file that a run broken off on COM`unit`'s line had
// loaded, kept for the next run beside the load-speed note. False when
// none are noted; a line that keeps no notes says so, once.
bool loaded_blocks(int unit, LoadedBlocks* blocks);
// Keeps `blocks` for the line in place of any before; a line that keeps
// no notes ignores it, a note that cannot be kept is said once.
void note_loaded_blocks(int unit, const LoadedBlocks& blocks);
void forget_loaded_blocks(int unit);

}  // namespace pc
