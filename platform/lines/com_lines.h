// Which line each COM port is wired to. At its first use a port takes the
// line that VANTREL_COMn names, else /dev/ttyS(n-1), as Linux names the
// PC's ports. A line that cannot be opened leaves the port absent (it
// reads 0xFF), and the user is told why in the host's words. A line named
// in place of comN (-d /dev/ttyUSB0) is wired to a free port on request.
#pragma once

#include <array>
#include <memory>
#include <string>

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
  // Wires a port that has no line to the line `where` names (a device
  // path or a line address), and gives its number; the same name again
  // gets the same port. 0 after saying why, when `where` is neither or
  // its line cannot be opened.
  int wire_named(const std::string& where);
  // One try, which never waits, to open COM`unit`'s line again by the
  // name it was opened by, once it has gone; a connect goes on over later
  // tries. True once the port has a live line.
  bool revive(int unit);

 private:
  void wire(int unit);
  // The line `where` names, its connect finished; null, and *err says why.
  std::unique_ptr<line::Line> open(const std::string& where, line::OpenError* err);
  bool finish_opening(line::Line& line);
  void take(int unit, std::unique_ptr<line::Line> line);

  Hardware& hardware_;
  Host& host_;
  std::array<bool, kComUnits + 1> wired_{};
  std::array<std::string, kComUnits + 1> named_;  // what wire_named put there
  std::array<std::string, kComUnits + 1> where_;  // what each port's line was opened by
  std::array<std::unique_ptr<line::Line>, kComUnits + 1> reviving_;  // connecting again
};

}  // namespace pc
