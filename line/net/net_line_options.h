// What the network lines take from their opener besides the URL.
#pragma once

#include <cstdint>

namespace line {

struct NetLineOptions {
  // How long a connect, and for RFC 2217 the server's answer to the
  // COM-PORT-OPTION offer, may take before the open fails.
  uint64_t timeout_us = 5'000'000;
};

}  // namespace line
