#include "platform/host/block_notes.h"

#include <cstdio>
#include <cstdlib>

namespace pc {
namespace {

constexpr char kKind[] = "blocks";
constexpr size_t kShaHex = 64;

// The note's lines one after the other, each "KEY VALUE".
class Lines {
 public:
  explicit Lines(const std::string& text) : text_(text) {}
  // The value of the next line, which must begin with `key` and a space.
  bool next(const char* key, std::string* value) {
    const std::string head = std::string(key) + " ";
    const size_t end = text_.find('\n', at_);
    if (end == std::string::npos || text_.compare(at_, head.size(), head) != 0) return false;
    *value = text_.substr(at_ + head.size(), end - at_ - head.size());
    at_ = end + 1;
    return true;
  }
  bool done() const { return at_ == text_.size(); }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

bool lower_hex(const std::string& s, size_t most) {
  if (s.empty() || s.size() > most) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A whole positive decimal number that fits 32 bits.
bool positive(const std::string& s, int32_t* out) {
  if (s.empty() || s.size() > 10 || s[0] < '1' || s[0] > '9') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  const long long v = std::strtoll(s.c_str(), nullptr, 10);
  if (v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string blocks_note_text(const std::string& line, const LoadedBlocks& b) {
  char address[16];
  std::snprintf(address, sizeof address, "0x%x", static_cast<unsigned>(b.address));
  return "line " + line + "\nfile " + b.file_sha256 + "\naddress " + address + "\nsize " + std::to_string(b.size) +
         "\ntarget " + b.target + "\nblock " + std::to_string(b.block_size) + "\nerase " +
         (b.erased ? "yes" : "no") + "\nconfirmed " + std::to_string(b.confirmed) + "\n";
}

bool parse_blocks_note(const std::string& text, const std::string& line, LoadedBlocks* blocks) {
  Lines lines(text);
  std::string v;
  LoadedBlocks b;
  if (!lines.next("line", &v) || v != line) return false;
  if (!lines.next("file", &b.file_sha256) || b.file_sha256.size() != kShaHex || !lower_hex(b.file_sha256, kShaHex))
    return false;
  if (!lines.next("address", &v) || v.compare(0, 2, "0x") != 0 || !lower_hex(v.substr(2), 8)) return false;
  b.address = static_cast<uint32_t>(std::strtoul(v.c_str() + 2, nullptr, 16));
  if (!lines.next("size", &v) || !positive(v, &b.size)) return false;
  if (!lines.next("target", &b.target) || b.target.empty()) return false;
  if (!lines.next("block", &v) || !positive(v, &b.block_size)) return false;
  if (!lines.next("erase", &v) || (v != "yes" && v != "no")) return false;
  b.erased = v == "yes";
  // Some of the file and never all of it: a file loaded whole leaves no note.
  if (!lines.next("confirmed", &v) || !positive(v, &b.confirmed) || b.confirmed >= b.size) return false;
  if (!lines.done()) return false;
  *blocks = b;
  return true;
}

bool read_blocks_note(const NotesPlace& place, const std::string& line, LoadedBlocks* blocks) {
  std::string text;
  return read_line_note(place, line, kKind, &text) && parse_blocks_note(text, line, blocks);
}

bool write_blocks_note(const NotesPlace& place, const std::string& line, const LoadedBlocks& blocks,
                       std::string* why) {
  // One record a line: a name with a line break in it would read back as
  // another record.
  if (line.find('\n') != std::string::npos || blocks.target.find('\n') != std::string::npos) {
    *why = "a name with a line break in it";
    return false;
  }
  return write_line_note(place, line, kKind, blocks_note_text(line, blocks), why);
}

void remove_blocks_note(const NotesPlace& place, const std::string& line) { remove_line_note(place, line, kKind); }

}  // namespace pc
