/*
 * Builds the client's speed and control messages and reads the server's speed answer; the Telnet
 * codec does the framing.
 */
#include "line/net/rfc2217.h"

#include "line/net/telnet_codec.h"

namespace line::rfc2217 {

void put_set_baudrate(uint32_t baud, std::vector<uint8_t>* out) {
  // Highest byte first: 9600 is 0x2580 and goes as 0, 0, 37, 128.
  const uint8_t payload[] = {kSetBaudrate, static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                             static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)};
  telnet::put_subnegotiation(telnet::kOptComPort, payload, sizeof payload, out);
}

void put_set_control(uint8_t value, std::vector<uint8_t>* out) {
  const uint8_t payload[] = {kSetControl, value};
  telnet::put_subnegotiation(telnet::kOptComPort, payload, sizeof payload, out);
}

bool baudrate_answer(const std::vector<uint8_t>& payload, uint32_t* baud) {
  // Size comes first, so an empty payload is never indexed; *baud stays untouched on false.
  if (payload.size() != 5 || payload[0] != kServerOffset + kSetBaudrate) return false;
  *baud = (uint32_t{payload[1]} << 24) | (uint32_t{payload[2]} << 16) | (uint32_t{payload[3]} << 8) | payload[4];
  return true;
}

}  // namespace line::rfc2217
