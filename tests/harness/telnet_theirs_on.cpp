#include "tests/harness/telnet_theirs_on.h"

#include <vector>

#include "line/net/telnet_codec.h"

namespace line::telnet {

// Asked of a copy: a WONT turns off only an option that is on (one merely
// asked for is refused instead, one off changes nothing).
bool theirs_on(const Options& options, uint8_t option) {
  Options copy = options;
  std::vector<uint8_t> answer;
  return copy.receive(kWont, option, &answer) == Options::Outcome::disabled;
}

}  // namespace line::telnet
