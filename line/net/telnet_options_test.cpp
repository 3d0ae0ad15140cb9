// Option negotiation: what is answered, and that answers to our own
// requests and repeated requests are never answered again (no loops).
#include "line/net/telnet_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "line/net/telnet_codec.h"
#include "tests/harness/telnet_theirs_on.h"
#include "tests/support/hex_bytes.h"

namespace line::telnet {
namespace {

std::string hex(const std::vector<uint8_t>& v) { return test::hex_bytes(v); }

// The client's table: it does BINARY, SGA and COM-PORT itself and lets the
// server do BINARY and SGA.
Options client() { return Options({kOptBinary, kOptSga, kOptComPort}, {kOptBinary, kOptSga}); }

TEST(TelnetOptions, OffersGoOutOnceAndTheirAnswersAreNotAnswered) {
  Options o = client();
  std::vector<uint8_t> out;
  o.offer(kOptComPort, &out);
  o.offer(kOptComPort, &out);  // asked already
  o.request(kOptBinary, &out);
  EXPECT_EQ(hex(out), "FF FB 2C FF FD 00");

  out.clear();
  EXPECT_EQ(o.receive(kDo, kOptComPort, &out), Options::Outcome::enabled);
  EXPECT_EQ(o.receive(kWill, kOptBinary, &out), Options::Outcome::enabled);
  EXPECT_EQ(hex(out), "") << "an answer to our request is not answered";
  EXPECT_TRUE(o.ours_on(kOptComPort));
  EXPECT_TRUE(theirs_on(o, kOptBinary));
  // The same again changes nothing and is not answered either.
  EXPECT_EQ(o.receive(kDo, kOptComPort, &out), Options::Outcome::none);
  EXPECT_EQ(hex(out), "");
  o.offer(kOptComPort, &out);
  EXPECT_EQ(hex(out), "") << "an option on is not offered again";
}

TEST(TelnetOptions, EachRequestIsAnsweredAsThePolicySays) {
  // Fresh state each row: the received negotiation, the answer, the outcome.
  struct Case {
    uint8_t verb, option;
    const char* answer;
    Options::Outcome outcome;
  } cases[] = {
      {kDo, kOptBinary, "FF FB 00", Options::Outcome::enabled},
      {kWill, kOptSga, "FF FD 03", Options::Outcome::enabled},
      {kWill, kOptEcho, "FF FE 01", Options::Outcome::none},    // the server's echo: refused
      {kDo, kOptEcho, "FF FC 01", Options::Outcome::none},      // we echo nothing
      {kDo, 24, "FF FC 18", Options::Outcome::none},            // terminal type: refused
      {kWill, kOptComPort, "FF FE 2C", Options::Outcome::none}, // only the client does it
      {kWont, kOptEcho, "", Options::Outcome::none},            // off already: no answer
      {kDont, kOptBinary, "", Options::Outcome::none},
  };
  for (const Case& c : cases) {
    Options o = client();
    std::vector<uint8_t> out;
    EXPECT_EQ(o.receive(c.verb, c.option, &out), c.outcome) << int{c.verb} << " " << int{c.option};
    EXPECT_EQ(hex(out), c.answer) << int{c.verb} << " " << int{c.option};
  }
}

TEST(TelnetOptions, ARefusalIsTakenAndAnOptionTurnedOffIsConfirmed) {
  Options o = client();
  std::vector<uint8_t> out;
  o.offer(kOptComPort, &out);
  out.clear();
  EXPECT_EQ(o.receive(kDont, kOptComPort, &out), Options::Outcome::refused);
  EXPECT_EQ(hex(out), "") << "a refusal of our offer is not answered";
  EXPECT_FALSE(o.ours_on(kOptComPort));

  EXPECT_EQ(o.receive(kWill, kOptBinary, &out), Options::Outcome::enabled);
  EXPECT_EQ(hex(out), "FF FD 00");
  out.clear();
  EXPECT_EQ(o.receive(kWont, kOptBinary, &out), Options::Outcome::disabled);
  EXPECT_EQ(hex(out), "FF FE 00");
  EXPECT_FALSE(theirs_on(o, kOptBinary));
}

TEST(TelnetOptions, Ser2netsOpeningAgainstOurOfferAsksOnlyToStopItsEcho) {
  Options o = client();
  std::vector<uint8_t> out;
  o.offer(kOptComPort, &out);
  o.offer(kOptBinary, &out);
  o.request(kOptBinary, &out);
  o.offer(kOptSga, &out);
  o.request(kOptSga, &out);
  out.clear();
  const uint8_t hello[][2] = {{kWill, kOptSga}, {kDo, kOptSga},   {kWill, kOptEcho}, {kDont, kOptEcho},
                              {kDo, kOptBinary}, {kWill, kOptBinary}, {kDo, kOptComPort}, {kDo, kOptSga}};
  for (const auto& n : hello) o.receive(n[0], n[1], &out);
  EXPECT_EQ(hex(out), "FF FE 01");
  for (uint8_t opt : {kOptBinary, kOptSga}) {
    EXPECT_TRUE(o.ours_on(opt)) << int{opt};
    EXPECT_TRUE(theirs_on(o, opt)) << int{opt};
  }
  EXPECT_TRUE(o.ours_on(kOptComPort));
  EXPECT_FALSE(theirs_on(o, kOptEcho));
}

}  // namespace
}  // namespace line::telnet
