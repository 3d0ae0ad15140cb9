// The driver on network lines: COM1 is socket:// or rfc2217:// to a server
// in the test on 127.0.0.1, opened the way a run opens it (VANTREL_COM1),
// in real time. What the driver programs is read back from the bytes the
// server received; what the server sends is read with com_getc.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/machine.h"
#include "serial/baud_rate.h"
#include "serial/line_loss.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/tcp_test_server.h"
#include "tests/support/telnet_scan.h"

namespace {

using test::TcpTestServer;
using namespace std::string_literals;

std::string every_byte() {
  std::string s;
  for (int v = 0; v < 256; ++v) s.push_back(static_cast<char>(v));
  return s;
}

std::string escaped(const std::string& data) {
  std::string s;
  for (char c : data) {
    if (c == '\xff') s.push_back(c);
    s.push_back(c);
  }
  return s;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class NetPort : public test::MachineTest {
 protected:
  void SetUp() override {
    test::MachineTest::SetUp();
    pc::sim::use_real_clock();  // COM1 resolves afresh, from VANTREL_COM1
  }
  void TearDown() override {
    test::MachineTest::TearDown();  // lets the line go while the server is there
    unsetenv("VANTREL_COM1");
  }
  int open(const std::string& url) {
    setenv("VANTREL_COM1", url.c_str(), 1);
    return com_open(&device, "com1");
  }
  // Bytes com_getc hands out, until `count` or a second of silence.
  std::string read_bytes(size_t count) {
    std::string got;
    for (int b; got.size() < count && (b = com_getc(&device, 1)) != -1;) got.push_back(static_cast<char>(b));
    return got;
  }
  void write(const std::string& bytes) {
    com_write(&device, bytes.data(), static_cast<int16_t>(bytes.size()));
    pc::delay(2);  // the last byte leaves THR, and the gathered run the line, at the next wait
  }
  // What the line asks the machine to wait for now.
  line::Line::Wait line_wait() { return pc::machine().hardware().uart(1).line()->wait_for(true); }
};

// ---- socket:// ----

TEST_F(NetPort, RawBytesCrossUnchangedAndTheSpeedStaysTheServers) {
  TcpTestServer server({});
  test::StderrCapture err;
  ASSERT_EQ(open(server.url("socket://")), 0) << err.text();
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(com_set_baud(&device, 115200), 115200);
  std::string all = every_byte();
  write(all);
  ASSERT_TRUE(server.wait_for_bytes(all)) << "received: " << server.received().size() << " bytes";
  EXPECT_EQ(server.received(), all) << "nothing but the data crosses";

  server.send(all);
  EXPECT_EQ(read_bytes(all.size()), all);
  std::string said = err.text();
  EXPECT_EQ(occurrences(said, "raw TCP carries no line settings"), 1u) << said;
  EXPECT_NE(said.find("vantrel: " + server.url("socket://") +
                      ": raw TCP carries no line settings: the server's port keeps its own speed and DTR "
                      "(a download over it needs -s)"),
            std::string::npos)
      << said;
}

TEST_F(NetPort, ARefusedConnectLeavesThePortAbsentNamingTheAddress) {
  // Bound and not listening: a connect there is refused, and no other
  // test can take the port meanwhile.
  uint16_t bound = 0;
  int fd = test::bind_loopback(&bound);
  ASSERT_GE(fd, 0);
  std::string port = std::to_string(bound);
  for (std::string scheme : {"socket://", "rfc2217://"}) {
    pc::sim::use_real_clock();
    test::StderrCapture err;
    EXPECT_EQ(open(scheme + "127.0.0.1:" + port), -1) << scheme;
    EXPECT_NE(err.text().find("vantrel: com1: " + scheme + "127.0.0.1:" + port + ": Connection refused\n"),
              std::string::npos)
        << err.text();
  }
  close(fd);
}

// ---- rfc2217:// ----

TEST_F(NetPort, Rfc2217OffersItsOptionsAndSendsEveryDivisorAsSetBaudrate) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  test::StderrCapture err;
  ASSERT_EQ(open(server.url("rfc2217://")), 0) << err.text();
  std::vector<std::string> offer = test::scan_telnet(server.received()).negotiations;
  for (const char* n : {"WILL 44", "WILL 0", "DO 0", "WILL 3", "DO 3"})
    EXPECT_NE(std::find(offer.begin(), offer.end(), n), offer.end()) << n;

  // Each rate the tool asks for, as the divisor the latch holds.
  struct Step {
    int32_t rate, result;
  } steps[] = {{19200, 19200}, {38400, 38400}, {115200, 115200}, {16457, 16457},
               {76800, -1},  // no divisor: nothing reaches the line
               {300, 300},     {2, 2},         {19200, 19200}};
  std::vector<uint32_t> expected;
  for (const Step& s : steps) {
    EXPECT_EQ(com_set_baud(&device, s.rate), s.result) << s.rate;
    if (s.result > 0) expected.push_back(static_cast<uint32_t>(s.result));
  }
  pc::delay(2);
  ASSERT_TRUE(server.wait_received(
      [&](const std::string& r) { return test::scan_telnet(r).speeds.size() >= expected.size(); }));
  pc::delay(20);
  EXPECT_EQ(test::scan_telnet(server.received()).speeds, expected);
  EXPECT_EQ(err.text(), "") << "nothing to say about a server that takes every setting";
}

TEST_F(NetPort, Rfc2217CarriesDtrAsSetControl) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  ASSERT_EQ(open(server.url("rfc2217://")), 0);
  for (int on : {0, 1, 2, 3}) com_set_dtr(&device, on);  // bit 0 only: 2 drops DTR, 3 raises it
  pc::delay(2);
  std::vector<int> expected = {9, 8, 9, 8};
  ASSERT_TRUE(server.wait_received(
      [&](const std::string& r) { return test::scan_telnet(r).controls.size() >= expected.size(); }));
  EXPECT_EQ(test::scan_telnet(server.received()).controls, expected);
}

TEST_F(NetPort, Rfc2217DoublesIacOutAndUndoublesItIn) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  ASSERT_EQ(open(server.url("rfc2217://")), 0);
  std::string all = every_byte() + std::string(64, '\xff');
  write(all);
  ASSERT_TRUE(server.wait_for_bytes(escaped(all)));
  EXPECT_EQ(test::scan_telnet(server.received()).data, all);

  server.send(escaped(all));
  EXPECT_EQ(read_bytes(all.size()), all);
}

TEST_F(NetPort, Rfc2217ServerMessagesNeverShowAsData) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  ASSERT_EQ(open(server.url("rfc2217://")), 0);
  size_t before = server.received().size();
  server.send("a\xff\xfa\x2c\x6b\x00\xff\xf0"  // NOTIFY-MODEMSTATE
              "b\xff\xfa\x2c\x6a\x60\xff\xf0"  // NOTIFY-LINESTATE
              "\xff\xf1"                       // NOP
              "\xff\xfa\x2c\x65\x00\x00\x4b\x00\xff\xf0"  // the SET-BAUDRATE answer
              "c\xff\xfa\x2c\x64sig\xff\xff\xff\xf0"      // a SIGNATURE with a doubled IAC
              "\xff\xfb\x01"                               // WILL ECHO
              "d\xff\xfa\x2c"s);                           // a subnegotiation cut by the read
  pc::delay(30);
  server.send("\x6b\x30\xff\xf0" "e");
  EXPECT_EQ(read_bytes(5), "abcde");
  EXPECT_EQ(com_getc(&device, 0), -1);
  ASSERT_TRUE(server.wait_for_bytes("\xff\xfe\x01", before)) << "the server's echo is declined";
}

TEST_F(NetPort, Rfc2217TellsWhenTheServersPortRunsAtAnotherSpeed) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  test::StderrCapture err;
  ASSERT_EQ(open(server.url("rfc2217://")), 0);
  EXPECT_EQ(com_set_baud(&device, 16457), 16457);
  pc::delay(2);
  ASSERT_TRUE(server.wait_received([](const std::string& r) { return !test::scan_telnet(r).speeds.empty(); }));
  server.send("\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0"s);  // 9600
  pc::delay(50);
  EXPECT_NE(err.text().find("vantrel: " + server.url("rfc2217://") +
                            ": the server's port runs at 9600 baud, not the 16457 asked for"),
            std::string::npos)
      << err.text();
}

// ser2net answers a rate asked for while it was still setting the one
// before with what its port had then; identification asks for rates one
// after the other. Only the answer to the last rate asked for counts.
TEST_F(NetPort, Rfc2217AnAnswerToASupersededRateSaysNothing) {
  TcpTestServer server({TcpTestServer::ComPort::agree});
  test::StderrCapture err;
  ASSERT_EQ(open(server.url("rfc2217://")), 0);
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  EXPECT_EQ(com_set_baud(&device, 38400), 38400);
  EXPECT_EQ(com_set_baud(&device, 19200), 19200);
  pc::delay(2);
  ASSERT_TRUE(server.wait_received([](const std::string& r) { return test::scan_telnet(r).speeds.size() >= 3; }));
  // 19200, then 19200 again for the 38400 (still setting), then 19200.
  for (int i = 0; i < 3; ++i) server.send("\xff\xfa\x2c\x65\x00\x00\x4b\x00\xff\xf0"s);
  pc::delay(50);
  EXPECT_EQ(err.text(), "");
}

TEST_F(NetPort, Rfc2217RefusedByTheServerLeavesThePortAbsent) {
  for (TcpTestServer::ComPort refusal : {TcpTestServer::ComPort::refuse, TcpTestServer::ComPort::refuse_wont}) {
    pc::sim::use_real_clock();
    TcpTestServer server({refusal});
    test::StderrCapture err;
    EXPECT_EQ(open(server.url("rfc2217://")), -1);
    EXPECT_NE(err.text().find("vantrel: com1: " + server.url("rfc2217://") +
                              ": the server refuses RFC 2217 (COM-PORT-OPTION): no speed or DTR could reach its "
                              "port (for a raw TCP port use socket://)\n"),
              std::string::npos)
        << err.text();
  }
}

// ---- both ----

TEST_F(NetPort, ADroppedConnectionEndsTheRunAfterItsLastBytes) {
  for (TcpTestServer::ComPort kind : {TcpTestServer::ComPort::none, TcpTestServer::ComPort::agree}) {
    pc::sim::use_real_clock();
    TcpTestServer server({kind});
    std::string url = server.url(kind == TcpTestServer::ComPort::none ? "socket://" : "rfc2217://");
    SCOPED_TRACE(url);
    test::StderrCapture err;
    ASSERT_EQ(open(url), 0);
    server.send("bye");
    server.drop_client();
    EXPECT_FALSE(com_line_gone(&device)) << "gone only once its last bytes are taken";
    EXPECT_EQ(read_bytes(3), "bye") << "what came before the end is not lost";
    EXPECT_TRUE(com_line_gone(&device));
    std::string said = err.text();
    EXPECT_EQ(occurrences(said, "the connection has gone"), 1u) << said;
    EXPECT_NE(said.find("vantrel: " + url + ": the connection has gone (closed by the server)\n"), std::string::npos)
        << said;
    EXPECT_EQ(line_wait().fd, -1) << "nothing left to wait on: no spinning";
    EXPECT_EXIT(com_getc(&device, 1), testing::ExitedWithCode(1), "\nError: The line to the target has gone: com1\n")
        << "a wait on a line that has gone ends the run";
    EXPECT_EXIT(write("x"), testing::ExitedWithCode(1), "Error: The line to the target has gone")
        << "and so does a byte sent";
    {
      // Held, as terminal mode holds it: silent, and a writer never hangs.
      const bool held = com_hold_on_loss(true);
      write(std::string(5000, 'x'));
      EXPECT_EQ(com_getc(&device, 1), -1);
      com_hold_on_loss(held);
    }
    EXPECT_EQ(com_set_baud(&device, 38400), 38400);
    EXPECT_EQ(occurrences(err.text(), "the connection has gone"), 1u);
    com_close(&device);
  }
}

}  // namespace
