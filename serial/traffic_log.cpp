#include "serial/traffic_log.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/run_state.h"

namespace {

// Whether the log has been said to fail, so that each is said once.
bool& said(const char* name) {
  LogsSaid& logs = run_state.traffic_logs;
  return std::strcmp(name, kRxLogName) == 0 ? logs.rx : logs.tx;
}

void cannot_write(const char* name, int error, const char* then) {
  if (said(name)) return;
  said(name) = true;
  std::fprintf(stderr, "Cannot write logfile %s: %s%s\n", name, std::strerror(error ? error : EIO), then);
  std::fflush(stderr);
}

}  // namespace

void say_log_folder(const char* name, int error) {
  if (error != EACCES && error != EPERM && error != EROFS) return;
  char folder[PATH_MAX];
  if (!getcwd(folder, sizeof folder)) return;
  std::fprintf(stderr,
               "-l writes %s and %s into the current folder, %s: %s may not be written there; run from a folder "
               "you may write\n",
               kRxLogName, kTxLogName, folder, name);
}

void log_byte(FILE* log, const char* name, uint8_t byte) {
  // The stream's error flag is the log's record of its failure: nothing
  // more is written to it.
  if (!log || std::ferror(log)) return;
  errno = 0;
  if (std::fputc(byte, log) == EOF) cannot_write(name, errno, "; the download goes on without it");
}

bool close_log(FILE** log, const char* name) {
  if (!*log) return true;
  // A failure may have come with a flush of all streams on the way out,
  // which keeps no reason.
  bool whole = !std::ferror(*log);
  errno = 0;
  if (whole && std::fflush(*log) != 0) whole = false;
  if (std::fclose(*log) != 0) whole = false;
  *log = nullptr;
  if (whole) return true;
  cannot_write(name, errno, "");
  std::fprintf(stderr, "Error: The logfile %s is incomplete\n", name);
  std::fflush(stderr);
  return false;
}
