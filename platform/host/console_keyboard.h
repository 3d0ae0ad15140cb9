// What the machine's stop and continue (Ctrl-Z, then fg) needs from the
// console keyboard; the keyboard itself comes from make_console_keyboard().
#pragma once

namespace pc {

// Sets the console raw again as the keyboard had set it, after the shell
// had it back; does nothing when the keyboard never changed it. Safe inside
// a signal handler.
void console_keyboard_resume();

}  // namespace pc
