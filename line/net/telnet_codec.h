// Telnet on the wire: data with IAC (0xFF) doubled, option negotiation
// (IAC WILL/WONT/DO/DONT option), subnegotiation (IAC SB option ... IAC SE)
// and the one-byte commands. The decoder takes the stream in whatever
// pieces the reads cut it into and keeps its place between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace line::telnet {

// Commands (the byte after IAC).
inline constexpr uint8_t kSe = 240;    // end of subnegotiation
inline constexpr uint8_t kNop = 241;
inline constexpr uint8_t kDm = 242;    // data mark (Synch)
inline constexpr uint8_t kSb = 250;    // start of subnegotiation
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;

// Options this system speaks of.
inline constexpr uint8_t kOptBinary = 0;   // RFC 856
inline constexpr uint8_t kOptEcho = 1;     // RFC 857
inline constexpr uint8_t kOptSga = 3;      // suppress go-ahead, RFC 858
inline constexpr uint8_t kOptComPort = 44; // RFC 2217

// The most bytes one data byte takes on the wire: IAC goes doubled.
inline constexpr size_t kMaxDataWire = 2;
// One data byte as it goes on the wire, into `wire`; returns how many
// bytes that is.
size_t encode_data(uint8_t byte, uint8_t wire[kMaxDataWire]);
// One data byte, IAC doubled.
void put_data(uint8_t byte, std::vector<uint8_t>* out);
// IAC `verb` `option`, verb one of kWill, kWont, kDo, kDont.
void put_negotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>* out);
// IAC SB `option` payload IAC SE, IAC in the payload doubled.
void put_subnegotiation(uint8_t option, const uint8_t* payload, size_t n, std::vector<uint8_t>* out);

// What the stream held besides data.
struct Event {
  enum class Kind { negotiation, subnegotiation, command };
  Kind kind = Kind::command;
  uint8_t verb = 0;              // negotiation: kWill..kDont; command: its byte
  uint8_t option = 0;            // negotiation and subnegotiation
  std::vector<uint8_t> payload;  // subnegotiation: after the option, IAC undoubled
};

class Decoder {
 public:
  // A subnegotiation longer than this keeps only its start; the rest is
  // read past to its IAC SE.
  static constexpr size_t kMaxPayload = 256;

  // Takes `n` bytes of the stream: data bytes are appended to *data, every
  // command completed in them to *events.
  void feed(const uint8_t* p, size_t n, std::vector<uint8_t>* data, std::vector<Event>* events);

 private:
  enum class State { data, iac, option, sb_option, sb, sb_iac };
  State state_ = State::data;
  uint8_t verb_ = 0;
  Event sb_;  // the subnegotiation being read
};

}  // namespace line::telnet
