// The raw TCP line against a server in the test: its URL checks, a connect
// that times out, and gathered bytes leaving together.
#include "line/net/socket_line.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "line/line.h"
#include "platform/lines/open_line.h"
#include "tests/support/line_pump.h"
#include "tests/support/tcp_test_server.h"

namespace line {
namespace {

// Both schemes share one HOST:PORT reader, so the cases mix them freely. None gets as far as a
// connect: the reader refuses the address, or the resolver the name.
TEST(NetLineUrl, BadAddressesAreRefusedWithTheirCause) {
  struct Case {
    const char* url;
    const char* why;
  } cases[] = {
      {"socket://127.0.0.1", "socket://127.0.0.1: no port given (HOST:PORT)"},
      {"socket://127.0.0.1:", "socket://127.0.0.1:: no port given (HOST:PORT)"},
      {"rfc2217://:7000", "rfc2217://:7000: no host given (HOST:PORT)"},
      {"socket://127.0.0.1:0", "socket://127.0.0.1:0: the port 0 is out of range (1 to 65535)"},
      {"rfc2217://127.0.0.1:65536", "rfc2217://127.0.0.1:65536: the port 65536 is out of range (1 to 65535)"},
      {"socket://127.0.0.1:99999999999", "socket://127.0.0.1:99999999999: the port 99999999999 is out of range"},
      {"socket://127.0.0.1:70a", "socket://127.0.0.1:70a: the port \"70a\" is not a number"},
      {"socket://127.0.0.1:7000/", "socket://127.0.0.1:7000/: the port \"7000/\" is not a number"},
      {"socket://::1:7000", "socket://::1:7000: an IPv6 address goes in brackets: [ADDRESS]:PORT"},
      {"socket://[::1:7000", "socket://[::1:7000: an IPv6 address needs its closing ']'"},
      // An empty label: the resolver refuses it without asking a name server.
      {"rfc2217://no..such.host:7000", "rfc2217://no..such.host:7000: unknown host no..such.host ("},
  };
  for (const Case& c : cases) {
    OpenError err;
    std::unique_ptr<Line> l = pc::open_line(c.url, &err);
    EXPECT_EQ(l, nullptr) << c.url;
    // rfind with position 0 matches only at the start, so an expected text may stop early: the
    // unknown host case ends before the resolver's own words, which differ between systems.
    EXPECT_EQ(err.why.rfind(c.why, 0), 0u) << c.url << " gave: " << err.why;
  }
}

TEST(SocketLine, AHostNameAndAnIpv6AddressAreTakenToo) {
  test::TcpTestServer server({});
  // Port 0 would itself be refused as out of range, so the test stops here if the server got no
  // port.
  ASSERT_NE(server.port(), 0);
  OpenError err;
  // localhost may resolve to ::1 ahead of 127.0.0.1. The link then tries the next address once the
  // first is refused.
  auto l = open_socket_line("socket://localhost:" + std::to_string(server.port()), {}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_TRUE(test::finish_opening(*l)) << l->open_failure();

  // Nothing listens on [::1] at that port: refused, which shows the
  // address was read and tried.
  auto v6 = open_socket_line("socket://[::1]:" + std::to_string(server.port()), {}, &err);
  // The refusal can come from connect() itself, giving null and err, or only after a wait, giving
  // a line whose opening fails. A host without IPv6 may give another reason at once, so the null
  // case checks just the address.
  if (v6) {
    EXPECT_FALSE(test::finish_opening(*v6));
    EXPECT_EQ(v6->open_failure(), "socket://[::1]:" + std::to_string(server.port()) + ": Connection refused");
  } else {
    EXPECT_NE(err.why.find("socket://[::1]:"), std::string::npos) << err.why;
  }
}

TEST(SocketLine, AConnectNobodyAnswersTimesOut) {
  // A listener that accepts nobody, its one queue place taken: the
  // system drops the next SYN, so the connect hangs as to a dead host.
  uint16_t port = 0;
  int lfd = test::bind_loopback(&port);
  ASSERT_GE(lfd, 0);
  ASSERT_EQ(listen(lfd, 0), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The kernel completes this handshake without an accept(), and the blocking connect returns only
  // once it has. The queue place is therefore taken before the line under test starts its own
  // connect.
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  std::string url = "socket://127.0.0.1:" + std::to_string(port);

  OpenError err;
  auto l = open_socket_line(url, NetLineOptions{300'000}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  EXPECT_TRUE(l->opening());
  // Even with no reading wanted, a connecting link asks for POLLOUT, as that is how poll reports
  // the end of a connect.
  EXPECT_EQ(l->wait_for(false).events, POLLOUT) << "a connect waits to become writable";
  // The first look at the clock fixes the deadline at that time plus 300 ms. A made-up time such
  // as 0 would put it at 300'000 us, long past for any later look at the real clock.
  EXPECT_NE(l->next_event_us(test::monotonic_us()), kNever) << "a connect has a time-out";
  EXPECT_FALSE(test::finish_opening(*l));
  // The time-out is not a whole number of seconds, so it is printed in milliseconds; 5'000'000
  // would read "5 s".
  EXPECT_EQ(l->open_failure(), url + ": Connection timed out (no answer in 300 ms)");
  EXPECT_EQ(l->wait_for(true).fd, -1) << "a failed line offers nothing to wait on";
  // Both sockets stay open until the time-out has been seen: with the listener closed, a repeated
  // SYN would be refused instead of dropped.
  close(filler);
  close(lfd);
}

TEST(SocketLine, GatheredBytesLeaveTogetherAtFlushOut) {
  test::TcpTestServer server({});
  OpenError err;
  auto l = open_socket_line(server.url("socket://"), {}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  ASSERT_TRUE(test::finish_opening(*l)) << l->open_failure();

  // The descriptor is reachable only through the wait the line asks for.
  int fd = l->wait_for(true).fd;
  ASSERT_GE(fd, 0);
  int nodelay = 0;
  socklen_t len = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len), 0);
  EXPECT_NE(nodelay, 0) << "runs must not wait for the server's delayed ACK";

  // 200 bytes stay well below the 4096 the line gathers, so no send() is refused for want of room.
  std::string run(200, 'x');
  for (char c : run) ASSERT_TRUE(l->send(0, static_cast<uint8_t>(c)));
  EXPECT_NE(l->wait_for(true).events & POLLOUT, 0) << "gathered bytes ask to be written";
  // The pause gives a stray write time to reach the server. The line must not be pumped here,
  // since a wait that finds the socket writable would write the bytes out.
  usleep(30'000);
  EXPECT_EQ(server.received(), "") << "send() gathers; it does not write";
  l->flush_out(0);
  EXPECT_TRUE(server.wait_for_bytes(run));
  EXPECT_EQ(server.received(), run);
}

TEST(SocketLine, AFullBufferRefusesMoreUntilItIsWritten) {
  test::TcpTestServer server({});
  OpenError err;
  auto l = open_socket_line(server.url("socket://"), {}, &err);
  ASSERT_NE(l, nullptr) << err.why;
  ASSERT_TRUE(test::finish_opening(*l));
  // Nothing is written during the loop, so it ends when 4096 bytes are gathered. The bound of
  // 100'000 ends it even for a line without a limit.
  size_t taken = 0;
  while (taken < 100'000 && l->send(0, 'y')) ++taken;
  EXPECT_LT(taken, 100'000u) << "the line's own buffer has a limit";
  EXPECT_GT(taken, 0u);
  // One write_out() hands the socket as much as it takes and drops that from the queue, which
  // brings it below the limit again.
  l->flush_out(0);
  EXPECT_TRUE(l->send(0, 'z')) << "written out, there is room again";
}

}  // namespace
}  // namespace line
