// A byte on a serial line as the tool and the board frame it: a start bit,
// 8 data bits and a stop bit (8N1). The wire model times bytes by it, and
// the tool's waits count characters in it.
#pragma once

namespace line {

inline constexpr int kBitsPerByte = 10;

}  // namespace line
