// What the run says when no target answers, as a test expects it.
#pragma once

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

}  // namespace test
