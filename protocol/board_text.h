// Text that came from the board, on its way to the user's screen. A board
// may send any byte, and a terminal takes some of them as commands: an
// ESC sequence can set the window title, write the clipboard or clear the
// screen. So every byte that is not plain text is shown as \xNN (two
// lowercase hex digits): ESC, BEL and the other C0 controls, DEL, the C1
// controls (0x80-0x9F, raw or as UTF-8, which some terminals obey as CSI)
// and every byte that is not part of well-formed UTF-8. Printable ASCII,
// UTF-8 from U+00A0 on, tabs, line feeds and a carriage return that ends a
// line (before a line feed or at the end of the text) pass unchanged, so an
// honest board's text is printed byte for byte.
#pragma once

#include <cstddef>
#include <cstdio>

// Writes `length` bytes of `text` to `out`, shown as above.
void put_board_text(FILE* out, const char* text, size_t length);
// The same, up to the text's NUL.
void put_board_text(FILE* out, const char* text);
