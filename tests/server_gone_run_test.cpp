// Whole runs in real time whose serial server goes: one that turns the
// client away at once, as ser2net does on a busy port, and one killed in
// the middle of a block. Either way the run ends at once with status 1,
// saying why, instead of waiting out every answer on a line that cannot
// bring one.
#include <gtest/gtest.h>

#include <string>

#include "board/board_state.h"
#include "tests/support/board_run.h"
#include "tests/support/raw_board_server.h"
#include "tests/support/real_time_run.h"
#include "tests/support/ser2net_busy.h"
#include "tests/support/tcp_test_server.h"
#include "tests/support/temp_dir.h"

namespace {

using test::TcpTestServer;

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ServerGoneRun, TurnedAwayOnABusyPortTheRunEndsWithTheServersWords) {
  struct {
    const char* scheme;
    TcpTestServer::ComPort com_port;
    std::string sends;
  } cases[] = {
      {"socket://", TcpTestServer::ComPort::none, test::kSer2netBusy},
      {"rfc2217://", TcpTestServer::ComPort::silent, test::kSer2netTelnetGreeting + test::kSer2netBusy},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme);
    TcpTestServer server({c.com_port});
    server.send(c.sends);
    server.drop_client();
    test::TempDir dir("busy");
    dir.put("rom.bin", test::image_bytes(1000));
    test::RealTimeResult r = test::run_in_real_time({{"rom.bin"}, {{"VANTREL_COM1", server.url(c.scheme)}}, dir.path()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(ends_with(r.err, "vantrel: " + server.url(c.scheme) +
                                     ": the connection has gone (the server said: Port already in use)\n\nError: "
                                     "The line to the target has gone: com1\n"))
        << r.err;
    EXPECT_LT(r.seconds, 5.0) << "not one wait per identification attempt";
    EXPECT_EQ(server.connections(), 1);
  }
}

// Raw TCP under -s: a file of 512 bytes before a block boundary, a whole
// block and a few bytes of the next, the server killed 1000 bytes into
// the whole block. The bytes before are burned, the last block never
// tried.
TEST(ServerGoneRun, KilledInABlockTheRunEndsThere) {
  test::RawBoardServer server("orvix9");
  ASSERT_FALSE(server.url().empty());
  const uint32_t boundary = 0x08004000, block = 0x2000;
  server.go_after(test::load_bytes(boundary, block), 1000);
  test::TempDir dir("server-gone");
  const std::string bytes = test::image_bytes(512 + block + 100);
  dir.put("rom.bin", bytes);
  test::RealTimeResult r = test::run_in_real_time(
      {{"-s", "rom.bin@" + test::hex(boundary - 512)}, {{"VANTREL_COM1", server.url()}, {"VANTREL_QUICK", "1"}}, dir.path()});
  const double went = server.went_at();
  board::BoardState state = server.stop();
  EXPECT_EQ(r.status, 1) << r.err;
  ASSERT_GT(went, 0) << "the server never went: " << r.err;
  EXPECT_TRUE(ends_with(r.err, "vantrel: " + server.url() +
                                   ": the connection has gone (closed by the server)\n\nError: The line to the "
                                   "target has gone: com1\n"))
      << r.err;
  EXPECT_LT(r.ended_at - went, 3.0) << "the end comes at once, not after the flow bytes' waits";
  EXPECT_EQ(r.out.find("Erasing block @ " + test::hex(boundary + block)), std::string::npos) << r.out;
  EXPECT_EQ(test::flash_mismatch(state, boundary - 512, bytes.substr(0, 512 + 1000)), "");
}

}  // namespace
