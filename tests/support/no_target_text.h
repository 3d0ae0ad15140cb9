// What the run says when no target answers, as a test expects it.
#pragma once

#include <cstdint>
#include <string>

namespace test {

inline constexpr char kNoTargetText[] =
    "No target found. Maybe your target is off line\n"
    "or kaput or you have specified the wrong device\n"
    "on the command line or via the DOWNLOAD variable.\n"
    "\n"
    "The above sentence contains way too many \"or\"s\n"
    "but I really don't know what exactly went wrong.\n"
    "\n"
    "You should check the following:\n"
    "  * Has the target power?\n"
    "  * Is the target in a bad state (reset and send '\\n's at the same time)?\n"
    "  * Is the communication cable ok?\n"
    "  * Does the communication work anyway?\n"
    "  * Is it possible to get the target to respond?\n"
    "    Just start me and *then* power on the target.\n";

// The point that follows it: which line the port was, named as comN
// (`port` "com1") or by the line itself (`port` empty), and the speed an
// earlier run left the board at, when one did.
inline std::string which_line_point(const std::string& port, const std::string& line, int32_t left_at = 0) {
  std::string s = port.empty() ? "  * Is " + line + " the right line? Choose another with -d."
                               : "  * Is " + port + " the right line? It is " + line +
                                     "; choose another with -d (-d /dev/ttyUSB0) or VANTREL_COM" + port.substr(3) +
                                     ".";
  if (left_at > 0)
    s += " An earlier run left the board there at " + std::to_string(left_at) +
         " baud; asked back from there, it did not answer either.";
  return s + "\n";
}

// The whole text for COM1 wired to `line`.
inline std::string no_target_text(const std::string& line) {
  return kNoTargetText + which_line_point("com1", line);
}

}  // namespace test
