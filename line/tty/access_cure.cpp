#include "line/tty/access_cure.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "line/tty/stable_name.h"

namespace line {
namespace {

// The group serial devices have on Debian and its kin: where there is
// one, the udev rule gives the device to it.
constexpr char kSerialGroup[] = "dialout";

std::string group_name(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

std::string user_name(uid_t uid) {
  if (const passwd* p = getpwuid(uid)) return p->pw_name;
  return std::to_string(uid);
}

// "crw-rw----", as ls -l shows a mode.
std::string mode_text(mode_t m) {
  std::string s = S_ISCHR(m) ? "c" : S_ISDIR(m) ? "d" : S_ISBLK(m) ? "b" : S_ISFIFO(m) ? "p" : "-";
  const char rwx[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) s += (m & (0400 >> i)) ? rwx[i] : '-';
  return s;
}

bool reads_and_writes(mode_t m, int shift) { return ((m >> shift) & 06) == 06; }

// Whether this login has the group: what a udev rule gives it, it may open.
bool in_group(gid_t gid) {
  if (getegid() == gid) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

}  // namespace

std::string access_cure(const std::string& path, const struct stat& st) {
  const std::string group = group_name(st.st_gid);
  if (st.st_gid != 0 && reads_and_writes(st.st_mode, 3))
    return path + " may be opened by the group " + group + ": add yourself to it (sudo usermod -aG " + group +
           " \"$USER\"), then log in again";

  std::string who = "root";
  if (st.st_uid != 0 && reads_and_writes(st.st_mode, 6)) who += " and " + user_name(st.st_uid);
  if (reads_and_writes(st.st_mode, 3)) who += " and the group " + group;
  std::string cure = path + " is " + mode_text(st.st_mode) + " " + user_name(st.st_uid) + " " + group + ": only " +
                     who + " may open it\n";
  // A pseudo-terminal is made by the program at its far end, for the user
  // who runs it; udev never sees one, so a rule would change nothing.
  if (S_ISCHR(st.st_mode) && is_pty(st.st_rdev)) {
    if (st.st_uid == geteuid())
      return cure + "it is a pseudo-terminal of yours: chmod u+rw " + path + " lets you open it";
    const std::string owner = user_name(st.st_uid);
    return cure + "it is a pseudo-terminal that " + owner + "'s program made: run vantrel as " + owner +
           ", start that program as yourself, or take the pseudo-terminal while it lasts: sudo chown \"$USER\" " +
           path;
  }
  const struct group* serial = getgrnam(kSerialGroup);
  const std::string to = serial ? kSerialGroup : group_name(getegid());
  cure += "a udev rule can give it to the group " + to + ": put KERNEL==\"" + kernel_name(path) + "\", GROUP=\"" +
          to + "\", MODE=\"0660\" in /etc/udev/rules.d/60-serial.rules, then run sudo udevadm trigger";
  if (serial && !in_group(serial->gr_gid))
    cure += "\nand join the group: sudo usermod -aG " + to + " \"$USER\", then log in again";
  return cure;
}

std::string access_cure(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return {};
  return access_cure(path, st);
}

}  // namespace line
