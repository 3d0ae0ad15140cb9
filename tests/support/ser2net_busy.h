// What Debian's ser2net (4.3) sends a client that comes while another has
// the port, before it closes the connection: its telnet(rfc2217) accepter
// first negotiates (WILL/DO SGA, WILL/DONT ECHO, DO/WILL BINARY, DO
// COM-PORT-OPTION), its raw accepter sends the text alone.
#pragma once

#include <string>

namespace test {

inline const std::string kSer2netTelnetGreeting(
    "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c", 21);
inline const std::string kSer2netBusy = "Port already in use\r\n";

}  // namespace test
