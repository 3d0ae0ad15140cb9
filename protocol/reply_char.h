// How a received byte stands in a reply text: as itself, a NUL as "?",
// so that the text's length is the number of bytes received.
#pragma once

inline char reply_char(int byte) { return byte == 0 ? '?' : static_cast<char>(byte); }
