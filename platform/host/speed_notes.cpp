#include "platform/host/speed_notes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

constexpr size_t kMaxNoteBytes = 4096;
// A file name may hold 255 bytes; a longer line name keeps its start and
// a hash of the whole (the file says whose note it is, so a clash of two
// such names only loses a note).
constexpr size_t kMaxFileName = 200;

struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

std::string error_text(int e) { return std::strerror(e); }

// `name` in the folder open on `parent`: made 0700 when missing and
// `make` is set, then opened without following a link, and taken only
// when it is a folder of this user's that no one else may enter.
int own_folder(int parent, const std::string& shown, const char* name, bool make, std::string* why) {
  if (make && mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    *why = shown + ": " + error_text(errno);
    return -1;
  }
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    *why = shown + (e == ELOOP || e == ENOTDIR ? ": not a folder (a link, or a file)" : ": " + error_text(e));
    return -1;
  }
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) {
    close(fd);
    *why = shown + ": belongs to another user";
    return -1;
  }
  // Ours, but others may enter: what they could have put there is never
  // followed, and from now on they may not.
  if ((st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
    *why = shown + ": cannot be made private (" + error_text(errno) + ")";
    close(fd);
    return -1;
  }
  return fd;
}

// The runtime folder counts only when it is an absolute path to a folder
// of this user's, as the XDG rules ask; else the notes go below /tmp.
int open_notes(const NotesPlace& place, bool make, std::string* shown, std::string* why) {
  const std::string& xdg = place.runtime_dir;
  if (!xdg.empty() && xdg[0] == '/') {
    Fd parent(open(xdg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st{};
    if (parent.fd >= 0 && fstat(parent.fd, &st) == 0 && st.st_uid == geteuid()) {
      *shown = xdg + "/vantrel";
      return own_folder(parent.fd, *shown, "vantrel", make, why);
    }
  }
  Fd parent(open(place.tmp_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.fd < 0) {
    *why = place.tmp_dir + ": " + error_text(errno);
    return -1;
  }
  const std::string name = "vantrel-" + std::to_string(geteuid());
  *shown = place.tmp_dir + "/" + name;
  return own_folder(parent.fd, *shown, name.c_str(), make, why);
}

uint64_t fnv1a(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string note_text(const std::string& line, const SpeedNote& note) {
  std::string text = "line " + line + "\nload " + std::to_string(note.load_baud) + "\ncommand " +
                     std::to_string(note.command_baud) + "\n";
  if (note.block_bytes > 0) text += "block " + std::to_string(note.block_bytes) + "\n";
  return text;
}

// A whole positive decimal number that fits 32 bits, and what follows it.
bool read_positive(const char* text, int32_t* out, const char** end) {
  if (*text < '1' || *text > '9') return false;
  char* stop = nullptr;
  errno = 0;
  long long v = std::strtoll(text, &stop, 10);
  if (errno != 0 || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  *end = stop;
  return true;
}

bool parse_note(const std::string& text, const std::string& line, SpeedNote* note) {
  const std::string head = "line " + line + "\nload ";
  if (text.compare(0, head.size(), head) != 0) return false;
  const char* p = text.c_str() + head.size();
  SpeedNote n;
  if (!read_positive(p, &n.load_baud, &p) || std::strncmp(p, "\ncommand ", 9) != 0) return false;
  if (!read_positive(p + 9, &n.command_baud, &p)) return false;
  if (std::strncmp(p, "\nblock ", 7) == 0 && !read_positive(p + 7, &n.block_bytes, &p)) return false;
  if (std::strcmp(p, "\n") != 0) return false;
  *note = n;
  return true;
}

}  // namespace

NotesPlace host_notes_place() {
  NotesPlace place;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) place.runtime_dir = xdg;
  return place;
}

std::string notes_folder(const NotesPlace& place, std::string* why) {
  std::string shown;
  Fd dir(open_notes(place, true, &shown, why));
  return dir.fd >= 0 ? shown : std::string();
}

std::string note_file_name(const std::string& line) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : line) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  if (out.size() > kMaxFileName) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(line)));
    out = out.substr(0, kMaxFileName - std::strlen(hash)) + hash;
  }
  return out;
}

std::string line_note_file(const std::string& line, const char* kind) {
  // '@' never stands in a line's file name (it becomes %40): the line's
  // other notes cannot meet another line's load-speed note.
  return *kind ? note_file_name(line) + "@" + kind : note_file_name(line);
}

bool read_line_note(const NotesPlace& place, const std::string& line, const char* kind, std::string* text) {
  if (line.empty()) return false;
  std::string shown, why;
  Fd dir(open_notes(place, false, &shown, &why));
  if (dir.fd < 0) return false;
  // O_NONBLOCK: a fifo put in its place must not hold the run.
  Fd f(openat(dir.fd, line_note_file(line, kind).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st{};
  if (f.fd < 0 || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      st.st_size > static_cast<off_t>(kMaxNoteBytes))
    return false;
  char buf[kMaxNoteBytes + 1];
  ssize_t n = read(f.fd, buf, kMaxNoteBytes);
  if (n <= 0) return false;
  text->assign(buf, static_cast<size_t>(n));
  return true;
}

bool read_speed_note(const NotesPlace& place, const std::string& line, SpeedNote* note) {
  std::string text;
  return read_line_note(place, line, "", &text) && parse_note(text, line, note);
}

bool write_line_note(const NotesPlace& place, const std::string& line, const char* kind, const std::string& text,
                     std::string* why) {
  std::string shown;
  Fd dir(open_notes(place, true, &shown, why));
  if (dir.fd < 0) return false;
  // Written beside and renamed into place: a run that dies meanwhile
  // leaves the old note or the new one, never half of one.
  const std::string name = line_note_file(line, kind);
  const std::string fresh = name + ".new";
  unlinkat(dir.fd, fresh.c_str(), 0);
  Fd f(openat(dir.fd, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (f.fd < 0) {
    *why = shown + "/" + fresh + ": " + error_text(errno);
    return false;
  }
  ssize_t n = write(f.fd, text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size())) {
    *why = shown + "/" + fresh + ": " + (n < 0 ? error_text(errno) : std::string("short write"));
    unlinkat(dir.fd, fresh.c_str(), 0);
    return false;
  }
  if (renameat(dir.fd, fresh.c_str(), dir.fd, name.c_str()) != 0) {
    *why = shown + "/" + name + ": " + error_text(errno);
    unlinkat(dir.fd, fresh.c_str(), 0);
    return false;
  }
  return true;
}

bool write_speed_note(const NotesPlace& place, const std::string& line, const SpeedNote& note, std::string* why) {
  return write_line_note(place, line, "", note_text(line, note), why);
}

void remove_line_note(const NotesPlace& place, const std::string& line, const char* kind) {
  if (line.empty()) return;
  std::string shown, why;
  Fd dir(open_notes(place, false, &shown, &why));
  if (dir.fd >= 0) unlinkat(dir.fd, line_note_file(line, kind).c_str(), 0);
}

void remove_speed_note(const NotesPlace& place, const std::string& line) { remove_line_note(place, line, ""); }

}  // namespace pc
