// Whether a terminal belongs to someone else: the controlling terminal of
// a running session (a login, a getty, a shell in a window) or the system
// console. The tool takes no such line: its wake text would be typed into
// that session, and toggling DTR could hang it up.
//
// The host tells this in /proc (each process's tty_nr; tcgetsid does not
// see another session's terminal) and /sys (the console's devices). Both
// are read through TtyHolders, so that tests can give a stand-in.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace line {

struct TtySession {
  pid_t pid = 0;
  pid_t session = 0;  // the id of its session: the leader's pid
  std::string command;
  dev_t tty = 0;      // its controlling terminal
};

struct ConsoleTty {
  std::string name;  // as /sys/class/tty/console/active names it: "ttyS0"
  dev_t device = 0;
};

class TtyHolders {
 public:
  virtual ~TtyHolders() = default;
  // Every living process that has a controlling terminal.
  virtual std::vector<TtySession> sessions() const = 0;
  // The devices the system console writes to.
  virtual std::vector<ConsoleTty> consoles() const = 0;
  // The virtual console that tty0 stands for now, the one in front; false
  // when the host names none.
  virtual bool front_console(ConsoleTty* front) const = 0;
};

// The host's, read below `root` ("/", or a stand-in tree of proc/PID/stat
// and sys/class/tty/NAME/{dev,active} files).
std::unique_ptr<TtyHolders> host_tty_holders(const std::string& root = "/");

// Why the terminal `device` is not the tool's to take, naming whose it is;
// empty when nobody holds it.
std::string tty_holder(dev_t device, const TtyHolders& holders);

// The same for the device at `path`, asked of the host (or of what a test
// has set); empty for a path that is no character device.
std::string tty_holder_of(const std::string& path);
// Tests: the holders tty_holder_of asks; null for the host's again.
void set_tty_holders(std::unique_ptr<TtyHolders> holders);

}  // namespace line
