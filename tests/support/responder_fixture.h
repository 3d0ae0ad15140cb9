// A MachineTest whose com1 is wired to a scripted far end, opened and set
// to 19200 baud as the run leaves it before identification.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/device.h"
#include "tests/harness/sim.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/monitor_script.h"
#include "tests/support/responder.h"

namespace test {

class ResponderTest : public MachineTest {
 protected:
  // Wires com1 to a far end that runs `script`, without opening it.
  void wire_far_end(Script script, int32_t speed = 19200, bool echo = true) {
    auto r = make_responder(&far, speed, std::move(script), echo);
    responder = r.get();
    pc::sim::attach_line(1, std::move(r));
  }
  // The same, opened at 19200 baud.
  void connect(Script script, int32_t speed = 19200, bool echo = true) {
    wire_far_end(std::move(script), speed, echo);
    ASSERT_EQ(com_open(&device, "com1"), 0);
    ASSERT_EQ(com_set_baud(&device, 19200), 19200);
    pc::sim::clear_stats();
  }
  void connect_monitor(MonitorSetup setup = {}) { connect(monitor_script(std::move(setup))); }
  // The host's speed, from the UART's divisor latch.
  static int32_t host_speed() { return 115200 / pc::sim::uart(1).divisor; }

  std::shared_ptr<ResponderRecord> far;
  Responder* responder = nullptr;  // owned by the machine
};

}  // namespace test
