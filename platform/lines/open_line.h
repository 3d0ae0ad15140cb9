// Which line a COM port is: the wiring of a name (VANTREL_COMn's value) to
// one of the line kinds, the in-process board among them.
#pragma once

#include <memory>
#include <string>

#include "line/line.h"

namespace pc {

// Opens the line that `where` names: a device path, socket://HOST:PORT,
// rfc2217://HOST:PORT or sim://BOARD[?options]. On failure returns null and
// says why in *err.
std::unique_ptr<line::Line> open_line(const std::string& where, line::OpenError* err);

}  // namespace pc
