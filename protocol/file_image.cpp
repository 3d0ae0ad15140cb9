#include "protocol/file_image.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/pc.h"
#include "protocol/numbers.h"
#include "report/run_error.h"

namespace {

// Static as every record of the tool's; its pages cost only once a file
// has filled them.
uint8_t image[kMaxImage];

int cannot_read(const char* why) {
  std::printf("Error: Cannot read the file: %s\n", why);
  note_run_error(RunError::file_unreadable);
  return 0;
}

int too_long() {
  std::printf("Error: Cannot read the file: it holds more than %ld bytes\n", dec32(kMaxImage));
  note_run_error(RunError::file_refused);
  return 0;
}

// A pipe or a terminal may keep the load waiting for its next bytes: it is
// read without blocking and waited for in 1 ms steps, so that Ctrl-Break
// still ends the program meanwhile, and the machine watches it in those
// steps, so that its bytes are read as they come and not when a long
// sleep ends. A FIFO that has had no writer yet reads as ended: only poll
// tells that it has nothing to say yet.
int read_to_end(int fd, size_t* got) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  pc::watch_input(fd);
  int result = 1;
  uint8_t beyond = 0;  // a byte past the image means the file is too long
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) {
      pc::delay(1);
      continue;
    }
    const bool full = *got == sizeof image;
    const ssize_t n = read(fd, full ? &beyond : image + *got, full ? 1 : sizeof image - *got);
    if (n > 0 && full) {
      result = too_long();
      break;
    }
    if (n > 0) {
      *got += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pc::delay(1);
      continue;
    }
    result = cannot_read(std::strerror(errno));
    break;
  }
  pc::watch_input(-1);
  if (flags >= 0) fcntl(fd, F_SETFL, flags);
  return result;
}

}  // namespace

int read_file_image(FILE* file, const uint8_t** bytes, int32_t* size) {
  struct stat st {};
  const int fd = fileno(file);
  // Pipes, terminals and the files under /proc say they hold nothing:
  // those are read to their end.
  const bool sized = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
  size_t got = 0;
  if (!sized) {
    if (!read_to_end(fd, &got)) return 0;
  } else {
    if (st.st_size > kMaxImage) return too_long();
    const size_t want = static_cast<size_t>(st.st_size);
    errno = 0;
    got = std::fread(image, 1, want, file);
    if (std::ferror(file)) return cannot_read(std::strerror(errno ? errno : EIO));
    // Shorter than it said when the load began: no block is made up.
    if (got < want) {
      std::printf("Error: Cannot read the file: it ended after %ld of its %ld bytes\n",
                  dec32(static_cast<int32_t>(got)), dec32(static_cast<int32_t>(want)));
      note_run_error(RunError::file_unreadable);
      return 0;
    }
  }
  *bytes = image;
  *size = static_cast<int32_t>(got);
  return 1;
}
