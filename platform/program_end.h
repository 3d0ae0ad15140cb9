// The program's last words: what reports on a run does on every way out
// through exit_program, once the lines have been let go, given the status
// the program ends with. A signal that ends the process outright (a
// second Ctrl-C before the first was taken, SIGQUIT, a fault) skips them.
#pragma once

namespace pc {

// `last` is called once at the end with the status, and returns the one
// the program ends with. A few may be given; they run in order.
void at_program_end(int (*last)(int status));
// The host's end: every one given, in order; the status to end with.
int program_end_status(int status);

}  // namespace pc
