// Whether the other side of a Telnet connection has `option` on, as the
// table of options holds it: the tool asks only of its own side.
#pragma once

#include <cstdint>

#include "line/net/telnet_options.h"

namespace line::telnet {

bool theirs_on(const Options& options, uint8_t option);

}  // namespace line::telnet
