/*
 * Turns the in-memory flash into a file with plain POSIX calls: one function tests early that the
 * path can be opened for writing, the other replaces the file's contents and reports the first
 * failure as text from errno.
 */
#include "board/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {
namespace {

bool failed(const std::string& path, std::string* err) {
  *err = "cannot write the image " + path + ": " + std::strerror(errno);
  return false;
}

}  // namespace

bool check_image_path(const std::string& path, std::string* err) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return failed(path, err);
  close(fd);
  return true;
}

bool write_image(const std::string& path, const std::vector<uint8_t>& flash, std::string* err) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed(path, err);
  const uint8_t* p = flash.data();
  size_t left = flash.size();
  while (left > 0) {
    // write may take only part of the buffer, so p and left advance by what it took.
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      int saved = errno;
      close(fd);
      errno = saved;
      return failed(path, err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) return failed(path, err);
  return true;
}

}  // namespace board
