// SHA-256 of a file's bytes, to name the file a run burned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kSha256Bytes = 32;

void sha256(const uint8_t* bytes, size_t size, uint8_t digest[kSha256Bytes]);
// The digest in lower-case hex, as sha256sum prints it.
std::string sha256_hex(const uint8_t* bytes, size_t size);
