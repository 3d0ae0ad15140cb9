// A fresh virtual machine with a wire on every COM port, a fresh run, and
// the target's record put back as it was after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "record/target_info.h"
#include "serial/com_port.h"
#include "serial/device.h"
#include "serial/rx_ring.h"
#include "tests/harness/run_state_reset.h"
#include "tests/harness/scripted_keyboard.h"
#include "tests/harness/sim.h"
#include "tests/support/wire_line.h"

namespace test {

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_info_ = target_info;
    reset_run_state();
    pc::sim::reset();
    for (int unit = 1; unit <= 4; ++unit) {
      auto w = make_wire(&rec[unit], speed_, true);
      wire[unit] = w.get();
      pc::sim::attach_line(unit, std::move(w));
    }
    pc::sim::set_keyboard(pc::make_scripted_keyboard({}));
    pc::sim::clear_stats();
  }
  void TearDown() override {
    com_close(&device);
    target_info = saved_info_;
    reset_run_state();
    pc::sim::reset();
  }
  // Lets virtual time pass with the machine taking interrupts.
  void pass_ms(uint16_t ms) { pc::delay(ms); }

  int32_t speed_ = 115200;
  std::shared_ptr<WireRecord> rec[5];
  WireLine* wire[5] = {};  // owned by the machine
  TargetInfo saved_info_{};
};

}  // namespace test
