// The identification reply parser: any reply of up to 4096 bytes, as the
// exchange hands it over (a NUL shown as '?'), read into the TargetInfo
// while every listed rate is tried on COM1.
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_target.h"
#include "line/line.h"
#include "protocol/exchange.h"
#include "protocol/parse_info.h"
#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"
#include "serial/device.h"
#include "tests/harness/sim.h"

namespace {

// COM1's far side: it takes any speed and keeps nothing else. A line that
// kept a history (each speed it was set to, each byte) would grow with
// every input, and a long run would hold gigabytes that are the harness's,
// not the tool's.
class SpeedOnlyLine final : public line::Line {
 public:
  int32_t speed() const override { return speed_; }
  bool set_speed(int32_t baud) override {
    speed_ = baud;
    return true;
  }
  line::LineFormat format() const override { return {}; }
  bool dtr() const override { return true; }
  void set_dtr(bool) override {}
  size_t receive(uint64_t, uint8_t*, size_t) override { return 0; }
  bool send(uint64_t, uint8_t) override { return true; }
  std::string name() const override { return "fuzz"; }

 private:
  int32_t speed_ = 19200;
};

// COM1 open on its line, on the virtual clock; again after a test has
// closed it.
void open_com1() {
  if (device.unit != 0) return;
  pc::sim::use_virtual_clock();
  pc::sim::attach_line(1, std::make_unique<SpeedOnlyLine>());
  com_open(&device, "com1");
}

bool ends_within(const char* field) { return std::memchr(field, '\0', kTextField) != nullptr; }

}  // namespace

FUZZ_TARGET(identify_reply) {
  // Each input starts from the record as it was before the first.
  static const TargetInfo start = target_info;
  target_info = start;
  open_com1();
  static char reply[kReplyBytes + 1];
  const size_t n = size < kReplyBytes ? size : kReplyBytes;
  for (size_t i = 0; i < n; ++i) reply[i] = data[i] == 0 ? '?' : static_cast<char>(data[i]);
  reply[n] = '\0';

  const int16_t found = parse_target_info(&device, reply);

  FUZZ_CHECK(found == (std::strstr(reply, "Target:") != nullptr ? 1 : 0));
  for (const char* field : {target_info.target_name, target_info.manufacturer, target_info.flash_manufacturer,
                            target_info.chip_name})
    FUZZ_CHECK(ends_within(field));
  // A rate list leaves the host where identification runs.
  if (std::strstr(reply, "Load-Rate:")) FUZZ_CHECK(com_set_baud(&device, 0) == kIdentifyBaud);
  return 0;
}
