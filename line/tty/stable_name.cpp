#include "line/tty/stable_name.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace line {
namespace {

// Linux's majors for the terminal side of ptys: Unix98 (/dev/pts/N) and
// the old BSD ones (/dev/ttyp0).
constexpr unsigned kPtsFirstMajor = 136;
constexpr unsigned kPtsLastMajor = 143;
constexpr unsigned kBsdPtyMajor = 3;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::string kernel_name(const std::string& path) {
  char real[PATH_MAX];
  std::string full = realpath(path.c_str(), real) ? real : path;
  size_t slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

bool is_pty(dev_t rdev) {
  const unsigned m = major(rdev);
  return (m >= kPtsFirstMajor && m <= kPtsLastMajor) || m == kBsdPtyMajor;
}

std::string by_id_link(dev_t rdev, const std::string& dir) {
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return {};
  // Several links may name one adapter (its interfaces); the first by name
  // is the same one every run.
  std::vector<std::string> found;
  while (const dirent* e = readdir(d.get())) {
    if (e->d_name[0] == '.') continue;
    const std::string link = dir + "/" + e->d_name;
    struct stat st{};
    if (stat(link.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == rdev) found.push_back(link);
  }
  if (found.empty()) return {};
  return *std::min_element(found.begin(), found.end());
}

std::string stable_name(int fd, const std::string& path, const std::string& by_id_dir) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || is_pty(st.st_rdev)) return {};
  std::string link = by_id_link(st.st_rdev, by_id_dir);
  return link.empty() ? path : link;
}

}  // namespace line
