// 32-bit numbers as the tool reads them from the target and the command
// line, and as it prints them. `long` is 64 bits here, so the values are
// widened and narrowed in one place.
#pragma once

#include <cstdint>

// Reads a number the way "%li" does: blanks skipped, an optional sign, then
// decimal, 0x-hexadecimal or 0-octal digits, up to the first character that
// does not fit. The low 32 bits are kept, so 0xFFFFFFFF reads as those 32
// bits. False, with *value untouched, when no number stands there. `end`,
// when given, receives the position behind the number.
bool scan_li(const char* text, int32_t* value, const char** end = nullptr);

// Reads a load address: blanks skipped, then decimal, 0x-hexadecimal or
// 0-octal digits up to the end of the text, within 32 bits. False, with
// *value untouched, for anything else: no digits, text behind them, a
// minus sign, more than 32 bits.
bool scan_address(const char* text, uint32_t* value);

// For "%#lx": the 32 bits as they are, 0xffff0000 and not 64 bits of f's.
inline unsigned long hex32(uint32_t value) { return value; }
// For "%ld".
inline long dec32(int32_t value) { return value; }
