// The RFC 2217 line against a server in the test: the open waits for the
// server's agreement, settings asked for before it go out after it, and a
// server that never answers fails the open in time.
#include "line/net/rfc2217_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/line.h"
#include "tests/support/line_pump.h"
#include "tests/support/tcp_test_server.h"
#include "tests/support/telnet_scan.h"

namespace line {
namespace {

using test::TcpTestServer;

TEST(Rfc2217Line, SettingsAskedBeforeTheAgreementGoOutOnceAfterIt) {
  // The silent server holds back its answer until agree_now(), which keeps the line connected but
  // not agreed for as long as the test needs.
  TcpTestServer server({TcpTestServer::ComPort::silent});
  OpenError err;
  auto l = open_rfc2217_line(server.url("rfc2217://"), {}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  // Connected and offered, not yet agreed.
  for (int i = 0; i < 100 && server.received().find("\xff\xfb\x2c") == std::string::npos; ++i)
    test::pump_once(*l, 50);
  ASSERT_TRUE(server.wait_for_bytes("\xff\xfb\x2c")) << "the offer of WILL COM-PORT-OPTION";
  test::pump_for(*l, 20);
  EXPECT_TRUE(l->opening()) << "the line opens only once the server agrees";
  // Two rates in a row show that only the latest is kept: a line that queued its settings would
  // later send 9600 and then 19200.
  EXPECT_TRUE(l->set_speed(9600));
  EXPECT_TRUE(l->set_speed(19200));
  l->set_dtr(false);
  test::pump_for(*l, 30);
  // Pumping first gives a command sent too early the time to arrive, so the empty lists mean
  // something.
  test::TelnetSent before = test::scan_telnet(server.received());
  EXPECT_TRUE(before.speeds.empty()) << "no setting before the agreement";
  EXPECT_TRUE(before.controls.empty());

  server.agree_now();
  ASSERT_TRUE(test::finish_opening(*l)) << l->open_failure();
  l->flush_out(0);
  ASSERT_TRUE(server.wait_received([](const std::string& r) {
    test::TelnetSent s = test::scan_telnet(r);
    return !s.speeds.empty() && !s.controls.empty();
  }));
  // Both commands have arrived by now; the extra pumping lets a repeated one show up too, which
  // the whole-vector comparisons below would catch.
  test::pump_for(*l, 30);
  test::TelnetSent after = test::scan_telnet(server.received());
  EXPECT_EQ(after.speeds, std::vector<uint32_t>{19200}) << "the last rate asked, once";
  EXPECT_EQ(after.controls, std::vector<int>{9}) << "DTR off, once";
  EXPECT_EQ(l->speed(), 19200);
  EXPECT_FALSE(l->dtr());
}

TEST(Rfc2217Line, AServerThatNeverAnswersTheOfferFailsTheOpen) {
  TcpTestServer server({TcpTestServer::ComPort::silent});
  OpenError err;
  // The time-out is in microseconds, so 300'000 is the 300 ms of the message. The TCP connect
  // itself succeeds, so it is the wait for the agreement that runs out.
  auto l = open_rfc2217_line(server.url("rfc2217://"), NetLineOptions{300'000}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_FALSE(test::finish_opening(*l));
  EXPECT_EQ(l->open_failure(), server.url("rfc2217://") +
                                   ": no answer to the RFC 2217 (COM-PORT-OPTION) offer in 300 ms; for a raw TCP "
                                   "port use socket://");
  EXPECT_EQ(l->wait_for(true).fd, -1) << "a failed line offers nothing to wait on";
}

TEST(Rfc2217Line, AServerThatHangsUpBeforeAgreeingSaysWhatItSaid) {
  TcpTestServer server({TcpTestServer::ComPort::silent});
  // ser2net's way when its device cannot be had; the escape must not
  // reach the user's terminal.
  server.send("Port's device already in use\r\n\x1b[2J");
  server.drop_client();
  OpenError err;
  auto l = open_rfc2217_line(server.url("rfc2217://"), {}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_FALSE(test::finish_opening(*l));
  // A search instead of an equality leaves the reason inside the parentheses open.
  EXPECT_NE(l->open_failure().find(server.url("rfc2217://") +
                                   ": the server ended the connection before agreeing to RFC 2217 ("),
            std::string::npos)
      << l->open_failure();
  // CR, LF and ESC together come out as one space, while the printable rest of the escape, "[2J",
  // stays.
  EXPECT_NE(l->open_failure().find("it said: \"Port's device already in use [2J\""), std::string::npos)
      << l->open_failure();
}

}  // namespace
}  // namespace line
