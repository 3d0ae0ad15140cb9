// Well-formed UTF-8, character by character, for text the tool passes on
// from a board or a file name.
#pragma once

#include <cstddef>
#include <cstdint>

// The length of the well-formed UTF-8 character at `p` (of `left` bytes),
// or 0 where none stands there (overlong forms, surrogates, past
// U+10FFFF); its code point in *code.
size_t utf8_char(const uint8_t* p, size_t left, uint32_t* code);
