// Which line each COM port is wired to. At its first use a port takes the
// line that VANTREL_COMn names, else /dev/ttyS(n-1), as Linux names the
// PC's ports. A line that cannot be opened leaves the port absent (it
// reads 0xFF), and the user is told why in the host's words.
#pragma once

#include <array>
#include <memory>

#include "line/line.h"
#include "platform/host/host.h"
#include "platform/model/hardware.h"

namespace pc {

class ComLines {
 public:
  ComLines(Hardware& hardware, Host& host) : hardware_(hardware), host_(host) {}

  // Wires COM`unit` at its first use; later calls do nothing.
  void first_use(int unit) {
    if (!wired_[unit]) wire(unit);
  }
  // Tests and in-process lines: COM`unit` is `line`, or absent, whatever
  // the environment names.
  void attach(int unit, std::unique_ptr<line::Line> line);
  void detach(int unit);

 private:
  void wire(int unit);
  bool finish_opening(line::Line& line);

  Hardware& hardware_;
  Host& host_;
  std::array<bool, kComUnits + 1> wired_{};
};

}  // namespace pc
