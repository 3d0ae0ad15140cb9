/*
 * Moves the flash between memory and a file with plain POSIX calls, going on after short transfers
 * and interrupted calls. Failures come back as false with a message that carries the system's
 * reason or the sizes that disagree.
 */
#include "board/image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace board {
namespace {

// Reads errno, so nothing that may change it can come between the failed call and this one.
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
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno; this gives the message a reason.
      if (n == 0) errno = EIO;
      int saved = errno;
      close(fd);
      errno = saved;
      return failed(path, err);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Some write errors are only reported at close.
  if (close(fd) != 0) return failed(path, err);
  return true;
}

bool read_image(const std::string& path, std::vector<uint8_t>* flash, std::string* err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot read the image " + path + ": " + std::strerror(errno);
    return false;
  }
  // One byte of room too many shows up a longer file: for 4 bytes of flash, a 9-byte file stops at
  // 5, "5 bytes or more".
  std::vector<uint8_t> bytes(flash->size() + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *err = "cannot read the image " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got != flash->size()) {
    *err = "the image " + path + " holds " + std::to_string(got) + (got > flash->size() ? " bytes or more" : " bytes") +
           ", not the flash's " + std::to_string(flash->size());
    return false;
  }
  bytes.resize(got);
  *flash = std::move(bytes);
  return true;
}

}  // namespace board
