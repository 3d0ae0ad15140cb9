// Every terminal the tool changes (the console, each host serial port) is
// remembered here with its settings from before, and put back on every way
// out: normal end, exit with a status, break, fatal signal. A serial port's
// driver flags (low latency) come back the same way.
#pragma once

namespace line {

// Saves the settings of `fd` before the first change, exact speed included.
// `exclusive`: the tool made it exclusive (TIOCEXCL), which putting back
// undoes too. False when `fd` is not a terminal or the table is full.
bool tty_remember(int fd, bool exclusive = false);
// Notes the driver flags (serial_struct's) that `fd`, already remembered,
// had before the tool changed them, so that they come back with its
// settings. False when `fd` is not remembered.
bool tty_remember_serial_flags(int fd, int flags);
// Puts the saved settings of `fd` back and forgets them.
void tty_restore(int fd);
// Puts back every saved terminal; safe inside a signal handler.
void tty_restore_all();
// Puts the saved settings of `fd` back and keeps them (for a stop, Ctrl-Z).
void tty_put_back(int fd);

}  // namespace line
