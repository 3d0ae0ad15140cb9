// Bytes waiting in order, taken from the front: what a line has read and
// not handed out, or gathered and not written.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace line {

class ByteQueue {
 public:
  size_t size() const { return bytes_.size() - at_; }
  bool empty() const { return size() == 0; }
  const uint8_t* front() const { return bytes_.data() + at_; }

  void push(uint8_t b) { bytes_.push_back(b); }
  void append(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
  void append(const std::vector<uint8_t>& v) { append(v.data(), v.size()); }

  // Forgets the first `n` bytes.
  void drop(size_t n) {
    at_ += std::min(n, size());
    if (at_ == bytes_.size()) {
      clear();
    } else if (at_ >= kCompactAt && at_ > size()) {
      // A consumer that never quite catches up must not let the front grow.
      bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
      at_ = 0;
    }
  }
  // Moves up to `cap` bytes from the front to `buf`.
  size_t take(uint8_t* buf, size_t cap) {
    size_t n = std::min(cap, size());
    if (n > 0) std::memcpy(buf, front(), n);
    drop(n);
    return n;
  }
  void clear() {
    bytes_.clear();
    at_ = 0;
  }

 private:
  static constexpr size_t kCompactAt = 4096;
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

}  // namespace line
