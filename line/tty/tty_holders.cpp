#include "line/tty/tty_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace line {
namespace {

const dev_t kThisTty = makedev(5, 0);     // /dev/tty: the caller's own terminal
const dev_t kConsoleTty = makedev(5, 1);  // /dev/console
const dev_t kFrontVt = makedev(4, 0);     // /dev/tty0: the virtual console in front

bool read_text(const std::string& path, std::string* text) {
  std::ifstream f(path);
  if (!f) return false;
  std::stringstream ss;
  ss << f.rdbuf();
  *text = ss.str();
  return true;
}

// "4:64" as /sys gives a device number.
bool parse_dev(const std::string& text, dev_t* device) {
  unsigned major = 0, minor = 0;
  if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2) return false;
  *device = makedev(major, minor);
  return true;
}

// One line of /proc/PID/stat: "PID (COMMAND) STATE PPID PGRP SESSION
// TTY_NR ...". The command may hold blanks and parentheses: it ends at the
// last ')'. tty_nr keeps the major in bits 8-19 and the minor in bits 0-7
// and 20-31; 0 is none. A zombie holds no terminal any more.
bool parse_stat(const std::string& text, TtySession* s) {
  const size_t open = text.find('(');
  const size_t close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  char state = 0;
  long long pid = 0, ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
  if (std::sscanf(text.c_str(), "%lld", &pid) != 1) return false;
  if (std::sscanf(text.c_str() + close + 1, " %c %lld %lld %lld %lld", &state, &ppid, &pgrp, &session, &tty_nr) != 5)
    return false;
  if (tty_nr == 0 || state == 'Z' || state == 'X') return false;
  const auto nr = static_cast<unsigned long long>(tty_nr);
  s->pid = static_cast<pid_t>(pid);
  s->session = static_cast<pid_t>(session);
  s->command = text.substr(open + 1, close - open - 1);
  s->tty = makedev(static_cast<unsigned>((nr >> 8) & 0xFFF), static_cast<unsigned>((nr & 0xFF) | ((nr >> 12) & 0xFFF00)));
  return true;
}

class HostTtyHolders final : public TtyHolders {
 public:
  explicit HostTtyHolders(std::string root) : root_(root.empty() || root.back() != '/' ? root + "/" : root) {}

  std::vector<TtySession> sessions() const override {
    std::vector<TtySession> out;
    DIR* proc = opendir((root_ + "proc").c_str());
    if (!proc) return out;
    while (const dirent* e = readdir(proc)) {
      char* end = nullptr;
      std::strtol(e->d_name, &end, 10);
      if (end == e->d_name || *end != '\0') continue;
      std::string text;
      TtySession s;
      // A process may end between the listing and the read.
      if (read_text(root_ + "proc/" + e->d_name + "/stat", &text) && parse_stat(text, &s)) out.push_back(s);
    }
    closedir(proc);
    return out;
  }

  bool front_console(ConsoleTty* front) const override {
    std::string active;
    if (!read_text(root_ + "sys/class/tty/tty0/active", &active)) return false;
    std::istringstream names(active);
    std::string name;
    if (!(names >> name)) return false;
    std::vector<ConsoleTty> found;
    add(name, &found);
    if (found.empty()) return false;
    *front = found.front();
    return true;
  }

  std::vector<ConsoleTty> consoles() const override {
    std::vector<ConsoleTty> out;
    std::string active;
    if (!read_text(root_ + "sys/class/tty/console/active", &active)) return out;
    std::istringstream names(active);
    for (std::string name; names >> name;) {
      add(name, &out);
      // tty0 is whichever virtual console is in front.
      std::string front;
      if (read_text(root_ + "sys/class/tty/" + name + "/active", &front)) {
        std::istringstream f(front);
        for (std::string n; f >> n;) add(n, &out);
      }
    }
    return out;
  }

 private:
  void add(const std::string& name, std::vector<ConsoleTty>* out) const {
    if (name.find('/') != std::string::npos) return;
    std::string dev;
    ConsoleTty c{name, 0};
    if (read_text(root_ + "sys/class/tty/" + name + "/dev", &dev) && parse_dev(dev, &c.device)) out->push_back(c);
  }

  std::string root_;
};

std::unique_ptr<TtyHolders>& set_holders() {
  static std::unique_ptr<TtyHolders> holders;
  return holders;
}

}  // namespace

std::unique_ptr<TtyHolders> host_tty_holders(const std::string& root) {
  return std::make_unique<HostTtyHolders>(root);
}

std::string tty_holder(dev_t device, const TtyHolders& holders) {
  if (device == kThisTty) return "refused: it is the terminal of this very session";
  if (device == kConsoleTty) return "refused: it is the system console";
  // tty0 is whichever virtual console is in front: it is held as that one
  // is, a login on tty1 included.
  dev_t front = device;
  if (ConsoleTty vt; device == kFrontVt && holders.front_console(&vt)) front = vt.device;
  for (const ConsoleTty& c : holders.consoles())
    if (c.device == device || c.device == front) return "refused: it is the system console (" + c.name + ")";
  // Name the session's leader (the login, the getty) where it is seen,
  // else the first process.
  const std::vector<TtySession> sessions = holders.sessions();
  const TtySession* holder = nullptr;
  for (const TtySession& s : sessions) {
    if (s.tty != device && s.tty != front) continue;
    const bool leads = s.pid == s.session;
    if (!holder || (leads && holder->pid != holder->session) ||
        (leads == (holder->pid == holder->session) && s.pid < holder->pid))
      holder = &s;
  }
  if (!holder) return {};
  // A process names itself: only its printable characters reach the screen.
  std::string command = holder->command;
  for (char& c : command)
    if (c < 0x20 || c > 0x7E) c = '?';
  return "refused: it is the controlling terminal of a running session (process " + std::to_string(holder->pid) +
         ", " + command + ")";
}

std::string tty_holder_of(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return {};
  const std::unique_ptr<TtyHolders>& set = set_holders();
  if (set) return tty_holder(st.st_rdev, *set);
  return tty_holder(st.st_rdev, *host_tty_holders());
}

void set_tty_holders(std::unique_ptr<TtyHolders> holders) { set_holders() = std::move(holders); }

}  // namespace line
