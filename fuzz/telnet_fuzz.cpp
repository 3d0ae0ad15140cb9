// The Telnet decoder and the RFC 2217 answers in it: a server's stream,
// whole and cut into pieces where the input says, must decode the same;
// data put through the encoder must come back unchanged.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "line/net/rfc2217.h"
#include "line/net/telnet_codec.h"

namespace {

using line::telnet::Decoder;
using line::telnet::Event;

bool same(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].kind != b[i].kind || a[i].verb != b[i].verb || a[i].option != b[i].option ||
        a[i].payload != b[i].payload)
      return false;
  return true;
}

}  // namespace

FUZZ_TARGET(telnet) {
  if (size == 0) return 0;
  const uint8_t cut = data[0];  // the pieces' length, 1 to 256
  ++data;
  --size;

  std::vector<uint8_t> whole_data, piece_data;
  std::vector<Event> whole_events, piece_events;
  Decoder whole, pieces;
  whole.feed(data, size, &whole_data, &whole_events);
  for (size_t at = 0; at < size; at += size_t{cut} + 1)
    pieces.feed(data + at, size - at < size_t{cut} + 1 ? size - at : size_t{cut} + 1, &piece_data, &piece_events);
  FUZZ_CHECK(whole_data == piece_data);
  FUZZ_CHECK(same(whole_events, piece_events));

  for (const Event& e : whole_events) {
    FUZZ_CHECK(e.payload.size() <= Decoder::kMaxPayload);
    uint32_t baud = 0;
    if (e.kind == Event::Kind::subnegotiation && e.option == line::telnet::kOptComPort)
      line::rfc2217::baudrate_answer(e.payload, &baud);
  }

  // Any data, encoded, decodes to itself with nothing else in it.
  std::vector<uint8_t> wire, back;
  std::vector<Event> none;
  for (size_t i = 0; i < size; ++i) line::telnet::put_data(data[i], &wire);
  Decoder again;
  again.feed(wire.data(), wire.size(), &back, &none);
  FUZZ_CHECK(back == std::vector<uint8_t>(data, data + size));
  FUZZ_CHECK(none.empty());
  return 0;
}
