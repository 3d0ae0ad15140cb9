#include "report/events.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/program_end.h"
#include "record/run_state.h"
#include "report/json_text.h"
#include "report/sha256.h"
#include "report/time_receipt.h"

namespace {

// A block's end as the events name it ("crc_differs").
const char* block_end_name(BlockEnd end) {
  switch (end) {
    case BlockEnd::loaded:
      return "loaded";
    case BlockEnd::erase_failed:
      return "erase_failed";
    case BlockEnd::load_refused:
      return "load_refused";
    case BlockEnd::crc_differs:
      return "crc_differs";
    case BlockEnd::no_crc:
      return "no_crc";
  }
  return "loaded";
}

// The schema's version, in every event: a reader that meets another one
// knows the fields may differ.
constexpr int kVersion = 1;

EventStream& stream = run_state.events;

void cannot(const char* what, const char* why, const char* then) {
  std::fprintf(stderr, "Cannot %s event stream %s: %s%s\n", what, stream.name, why, then);
  std::fflush(stderr);
}

// fd:N names a descriptor this process holds open for writing.
int given_fd(const char* number) {
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(number, &end, 10);
  if (*number < '0' || *number > '9' || *end != '\0' || errno != 0 || n > INT_MAX) {
    cannot("use", "fd: takes a descriptor's number", "");
    return -1;
  }
  const int fd = static_cast<int>(n);
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1) {
    cannot("use", "no such descriptor is open", "");
    return -1;
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    cannot("use", "the descriptor is not open for writing", "");
    return -1;
  }
  return fd;
}

int opened(const char* path) {
  // As any file the user names: created or emptied, never taking a
  // terminal as the controlling one, not handed to anything the tool runs.
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) cannot("open", std::strerror(errno), "");
  return fd;
}

// A failure is said once; the run goes on without the stream, and its
// end says it is incomplete.
void give_up(int error) {
  cannot("write", std::strerror(error ? error : EIO), "; the download goes on without it");
  stream.fd = -1;
  stream.broken = true;
}

void put(const std::string& line) {
  if (stream.fd < 0) return;
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    const ssize_t n = write(stream.fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor given without blocking: its reader takes its time.
      pollfd room{stream.fd, POLLOUT, 0};
      if (poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
    }
    give_up(n < 0 ? errno : EIO);
    return;
  }
}

JsonObject event(const char* name) {
  JsonObject object;
  json_text(&object, "event", name);
  json_number(&object, "version", kVersion);
  return object;
}

void put(const JsonObject& object) { put(json_line(object)); }

// The last words of the run: its end event, or the word that the stream
// does not hold the run; then its status is 1, as for a log cut short.
int end_of_run(int status) {
  event_end(status);
  if (!stream.broken) return status;
  std::fprintf(stderr, "Error: The event stream %s is incomplete\n", stream.name);
  std::fflush(stderr);
  return status == 0 ? 1 : status;
}

}  // namespace

void events_open() {
  if (stream.name) return;
  const char* value = std::getenv("VANTREL_EVENTS");
  if (!value || !*value) return;
  stream.name = value;
  stream.fd = std::strncmp(value, "fd:", 3) == 0 ? given_fd(value + 3) : opened(value);
  stream.broken = stream.fd < 0;
  pc::at_program_end(end_of_run);
}

bool events_wanted() { return stream.fd >= 0; }

void event_start(const char* line_name, bool quick) {
  if (!events_wanted()) return;
  JsonObject e = event("start");
  json_text(&e, "tool", "vantrel");
  json_text(&e, "tool_version", VANTREL_VERSION);
  json_text(&e, "line", line_name);
  json_text(&e, "mode", quick ? "quick" : "faithful");
  put(e);
}

void event_target(const TargetInfo* info) {
  if (!events_wanted()) return;
  JsonObject e = event("target");
  json_text(&e, "name", info->target_name);
  json_text(&e, "manufacturer", info->manufacturer);
  json_number(&e, "load_address", static_cast<uint32_t>(info->load_address));
  json_number(&e, "command_baud", info->command_baud);
  json_number(&e, "load_baud", info->load_baud);
  json_text(&e, "flash_manufacturer", info->flash_manufacturer);
  json_text(&e, "chip_name", info->chip_name);
  json_number(&e, "chip_size", info->chip_size);
  json_number(&e, "memory_size", info->memory_size);
  json_number(&e, "block_size", info->block_size);
  put(e);
}

void event_file(const char* name, uint32_t address, int32_t size, const uint8_t* bytes) {
  if (!events_wanted()) return;
  JsonObject e = event("file");
  json_text(&e, "name", name);
  json_number(&e, "address", address);
  json_number(&e, "size", size);
  json_text(&e, "sha256", sha256_hex(bytes, static_cast<size_t>(size)).c_str());
  put(e);
}

void event_switch(int32_t rate, bool accepted) {
  if (!events_wanted()) return;
  JsonObject e = event("switch");
  json_number(&e, "rate", rate);
  json_bool(&e, "accepted", accepted);
  put(e);
}

BlockTimes block_times(const BlockReport& block, int attempts) {
  auto ms = [](uint64_t us) { return static_cast<uint32_t>((us + 500) / 1000); };
  return BlockTimes{ms(block.erase_us), ms(block.load_us), ms(block.wait_us), attempts};
}

void event_block(const BlockReport& block, const BlockTimes& times) {
  if (!events_wanted()) return;
  JsonObject e = event("block");
  json_number(&e, "address", block.address);
  json_number(&e, "length", block.length);
  json_text(&e, "result", block_end_name(block.end));
  json_number(&e, "crc", block.crc_ours);
  if (block.crc_heard) {
    json_number(&e, "target_crc", block.crc_theirs);
  } else {
    json_null(&e, "target_crc");
  }
  json_number(&e, "erase_ms", times.erase_ms);
  json_number(&e, "load_ms", times.load_ms);
  json_number(&e, "wait_ms", times.wait_ms);
  json_number(&e, "attempts", times.attempts);
  put(e);
}

void event_retry(uint32_t address, int32_t length, RunError cause, int attempt, int attempts) {
  if (!events_wanted()) return;
  JsonObject e = event("retry");
  json_number(&e, "address", address);
  json_number(&e, "length", length);
  json_text(&e, "cause", run_error_name(cause));
  json_number(&e, "attempt", attempt);
  json_number(&e, "attempts", attempts);
  put(e);
}

void event_resume(uint32_t address, int32_t length) {
  if (!events_wanted()) return;
  JsonObject e = event("resume");
  json_number(&e, "address", address);
  json_number(&e, "length", length);
  put(e);
}

void event_end(int status) {
  if (!events_wanted()) return;
  JsonObject e = event("end");
  json_number(&e, "status", status);
  if (status != 0) {
    // A way out that no cause names (the test console) still tells a
    // failure from a success.
    const char* cause = run_error_name(run_error());
    json_text(&e, "error", cause ? cause : "other");
  }
  const std::string receipt = receipt_json();
  if (!receipt.empty()) json_raw(&e, "receipt", receipt);
  put(e);
  // Nothing follows the end: a second call writes nothing. A file whose
  // last bytes did not reach the disk is no whole stream either.
  if (stream.fd > 2 && close(stream.fd) != 0 && errno != EINTR) {
    cannot("write", std::strerror(errno), "");
    stream.broken = true;
  }
  stream.fd = -1;
}
