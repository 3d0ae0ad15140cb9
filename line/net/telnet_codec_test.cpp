// The Telnet codec: data escaping both ways, and a stream decoded the same
// whatever pieces the reads cut it into.
#include "line/net/telnet_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/hex_bytes.h"

namespace line::telnet {
namespace {

using namespace std::string_literals;

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

std::string hex(const std::vector<uint8_t>& v) { return test::hex_bytes(v); }

// One event as a line of text, for comparing lists.
std::string describe(const Event& e) {
  switch (e.kind) {
    case Event::Kind::negotiation: {
      // DONT needs no test of its own: the decoder makes negotiation events only from verbs 251 to
      // 254.
      const char* verb = e.verb == kWill ? "WILL" : e.verb == kWont ? "WONT" : e.verb == kDo ? "DO" : "DONT";
      return std::string(verb) + " " + std::to_string(e.option);
    }
    case Event::Kind::subnegotiation:
      return "SB " + std::to_string(e.option) + " [" + hex(e.payload) + "]";
    case Event::Kind::command:
      return "CMD " + std::to_string(e.verb);
  }
  return "?";
}

// Events are held as text because Event has no operator== for EXPECT_EQ to use.
struct Decoded {
  std::string data;
  std::vector<std::string> events;
};

// Feeds `stream` to one decoder in the pieces that `cuts` (offsets) mark.
Decoded decode(const std::string& stream, const std::vector<size_t>& cuts) {
  Decoder d;
  std::vector<uint8_t> data;
  std::vector<Event> events;
  size_t from = 0;
  // Cuts must ascend and stay within the stream: end - from is unsigned and would wrap otherwise.
  std::vector<size_t> ends = cuts;
  // The end of the stream is the last cut, so empty `cuts` means a single feed of the whole.
  ends.push_back(stream.size());
  for (size_t end : ends) {
    d.feed(reinterpret_cast<const uint8_t*>(stream.data()) + from, end - from, &data, &events);
    from = end;
  }
  Decoded out;
  out.data.assign(data.begin(), data.end());
  for (const Event& e : events) out.events.push_back(describe(e));
  return out;
}

TEST(TelnetCodec, DataIsEscapedOnTheWayOut) {
  struct Case {
    uint8_t byte;
    // The zero byte's row needs the s suffix: made from a plain "\0", the string would stop at the
    // NUL and be empty.
    std::string wire;
  } cases[] = {{0x00, "\0"s}, {'A', "A"}, {0xF0, "\xf0"}, {0xFE, "\xfe"}, {0xFF, "\xff\xff"}};
  // F0 and FE are command bytes too, but only after an IAC; as data they go out single, and FF
  // alone is doubled.
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    put_data(c.byte, &out);
    EXPECT_EQ(hex(out), hex(bytes(c.wire))) << "byte " << int{c.byte};
  }
}

TEST(TelnetCodec, CommandsHaveTheirExactBytes) {
  std::vector<uint8_t> out;
  put_negotiation(kWill, kOptComPort, &out);
  EXPECT_EQ(hex(out), "FF FB 2C");
  out.clear();
  put_negotiation(kDont, kOptEcho, &out);
  EXPECT_EQ(hex(out), "FF FE 01");
  out.clear();
  // The zero at the end shows that the payload goes by its count and not up to a NUL.
  const uint8_t payload[] = {0x01, 0xFF, 0x00};
  put_subnegotiation(kOptComPort, payload, sizeof payload, &out);
  EXPECT_EQ(hex(out), "FF FA 2C 01 FF FF 00 FF F0") << "IAC in a payload is doubled";
}

TEST(TelnetCodec, StreamsDecodeTheSameHoweverTheReadsCutThem) {
  // What ser2net's telnet(rfc2217) accepter says first, data around it.
  const std::string ser2net_hello =
      "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c"s;
  struct Case {
    const char* what;
    // Some literals are split, as in "\xff\xff" "b", because a hex escape takes in every hex digit
    // that follows and would swallow the b.
    std::string stream;
    std::string data;
    std::vector<std::string> events;
  } cases[] = {
      {"plain data", "abc", "abc", {}},
      {"a doubled IAC is one data byte", "a\xff\xff" "b", "a\xff" "b", {}},
      {"two doubled IACs in a row", "\xff\xff\xff\xff", "\xff\xff", {}},
      {"negotiation between data", "x\xff\xfd\x00y"s, "xy", {"DO 0"}},
      {"ser2net's opening", ser2net_hello, "",
       {"WILL 3", "DO 3", "WILL 1", "DONT 1", "DO 0", "WILL 0", "DO 44"}},
      {"SB payload with a doubled IAC", "\xff\xfa\x2c\x65\x00\x00\xff\xff\xff\xff\xff\xf0"s, "",
       {"SB 44 [65 00 00 FF FF]"}},
      {"SE without IAC inside SB is payload", "\xff\xfa\x2c\x06\xf0\xff\xf0z", "z", {"SB 44 [06 F0]"}},
      {"modem state then data", "\xff\xfa\x2c\x6b\x00\xff\xf0ok"s, "ok", {"SB 44 [6B 00]"}},
      {"one-byte commands are not data", "a\xff\xf1" "b\xff\xf2" "c", "abc", {"CMD 241", "CMD 242"}},
      {"an SB cut short by another command", "\xff\xfa\x2c\x01\xff\xfb\x03z", "z", {"SB 44 [01]", "WILL 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One feed of the whole stream comes first, so a failure here is in the decoding itself and
    // not in the state kept between feeds.
    Decoded whole = decode(c.stream, {});
    EXPECT_EQ(whole.data, c.data);
    EXPECT_EQ(whole.events, c.events);
    // Every single cut, and a read of one byte at a time.
    for (size_t cut = 1; cut < c.stream.size(); ++cut) {
      // Each decode starts a fresh decoder, so nothing left over from one cut can hide a fault in
      // the next.
      Decoded two = decode(c.stream, {cut});
      EXPECT_EQ(two.data, c.data) << "cut after " << cut;
      EXPECT_EQ(two.events, c.events) << "cut after " << cut;
    }
    // For "abc" this holds 1 and 2; decode adds 3, which makes three feeds of one byte.
    std::vector<size_t> every;
    for (size_t i = 1; i < c.stream.size(); ++i) every.push_back(i);
    Decoded bytewise = decode(c.stream, every);
    EXPECT_EQ(bytewise.data, c.data);
    EXPECT_EQ(bytewise.events, c.events);
  }
}

TEST(TelnetCodec, EveryByteValueSurvivesTheRoundTrip) {
  std::vector<uint8_t> wire;
  std::string all;
  // Two rounds, so that the doubled FF also stands in mid-stream with more data behind it.
  for (int round = 0; round < 2; ++round)
    for (int v = 0; v < 256; ++v) {
      put_data(static_cast<uint8_t>(v), &wire);
      all.push_back(static_cast<char>(v));
    }
  // Bytes 0 to 254 take wire offsets 0 to 254 and the doubled FF takes 255 and 256. The cuts thus
  // fall before the pair, inside it and after it; 400 lies among plain bytes of the second round.
  Decoded d = decode(std::string(wire.begin(), wire.end()), {255, 256, 257, 400});
  EXPECT_EQ(d.data, all);
  EXPECT_TRUE(d.events.empty());
}

TEST(TelnetCodec, AnOverlongSubnegotiationKeepsItsStartAndTheStreamItsPlace) {
  // 306 bytes, 50 more than the decoder keeps.
  std::string payload(Decoder::kMaxPayload + 50, 'p');
  std::string stream = "\xff\xfa\x2c" + payload + "\xff\xf0" + "after";
  // The cut falls inside the payload: after the three opening bytes, 97 of its bytes come in the
  // first feed and must still be there in the second.
  Decoded d = decode(stream, {100});
  // Were IAC SE missed once the payload is full, "after" would be swallowed with the rest.
  EXPECT_EQ(d.data, "after");
  // ASSERT rather than EXPECT, since events[0] is read below.
  ASSERT_EQ(d.events.size(), 1u);
  std::string kept = hex(bytes(payload.substr(0, Decoder::kMaxPayload)));
  EXPECT_EQ(d.events[0], "SB 44 [" + kept + "]");
}

}  // namespace
}  // namespace line::telnet
