// The board's monitor takes a breath every this many addresses of a
// block: it sends a flow byte, and the tool's next byte waits for it. The
// tool's load keeps to it, and a line that holds back what it receives
// costs its delay at each of these pauses. (The simulated board counts its
// own 64, on purpose: a tool that drifted from it would fail its tests.)
#pragma once

#include <cstdint>

namespace line {

inline constexpr uint32_t kFlowEvery = 64;

}  // namespace line
