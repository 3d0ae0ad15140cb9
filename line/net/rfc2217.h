// The COM-PORT-OPTION of RFC 2217 (Telnet option 44): what a client sends
// to set the far port, and the server's answers and notifications.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace line::rfc2217 {

// Client to server; the server answers and notifies with the same code
// plus kServerOffset.
inline constexpr uint8_t kSignature = 0;
inline constexpr uint8_t kSetBaudrate = 1;
inline constexpr uint8_t kSetDatasize = 2;
inline constexpr uint8_t kSetParity = 3;
inline constexpr uint8_t kSetStopsize = 4;
inline constexpr uint8_t kSetControl = 5;
inline constexpr uint8_t kNotifyLinestate = 6;
inline constexpr uint8_t kNotifyModemstate = 7;
inline constexpr uint8_t kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;

// Values of SET-CONTROL.
inline constexpr uint8_t kControlDtrOn = 8;
inline constexpr uint8_t kControlDtrOff = 9;

// IAC SB COM-PORT-OPTION SET-BAUDRATE <4 bytes, network order> IAC SE.
void put_set_baudrate(uint32_t baud, std::vector<uint8_t>* out);
// IAC SB COM-PORT-OPTION SET-CONTROL <value> IAC SE.
void put_set_control(uint8_t value, std::vector<uint8_t>* out);

// A server's SET-BAUDRATE answer (the rate its port runs at now), from the
// payload of a COM-PORT-OPTION subnegotiation. False for any other message.
bool baudrate_answer(const std::vector<uint8_t>& payload, uint32_t* baud);

}  // namespace line::rfc2217
