// A test's own folder below /tmp.
#pragma once

#include <string>

namespace test {

// A new empty folder, /tmp/vantrel-NAME-XXXXXX, removed with all it holds
// when the test is done with it.
class TempDir {
 public:
  explicit TempDir(const std::string& name = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Writes `bytes` to the file `name` in the folder.
  void put(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

}  // namespace test
