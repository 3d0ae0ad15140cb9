#pragma once

namespace pc {

// Gives a closed standard input, output or error /dev/null before anything
// else is opened: otherwise a log file or a serial port would take its
// number and be read as the keyboard or written as the screen.
void hold_standard_fds();

}  // namespace pc
