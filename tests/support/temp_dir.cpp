#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace test {

TempDir::TempDir(const std::string& name) {
  std::string pattern = "/tmp/vantrel-" + name + "-XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (!mkdtemp(text.data())) throw std::runtime_error(pattern + ": " + std::strerror(errno));
  path_ = text.data();
}

TempDir::~TempDir() {
  // A test may have taken the right to write away; give it back so that
  // everything goes.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::put(const std::string& name, const std::string& bytes) const {
  std::ofstream(*this / name, std::ios::binary) << bytes;
}

}  // namespace test
