// The address of a serial server: the HOST:PORT behind socket:// or
// rfc2217://, checked and turned into socket addresses.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <string>
#include <vector>

namespace line {

struct HostPort {
  std::string host;  // as written, without the brackets of [::1]
  uint16_t port = 0;
};

// Reads "HOST:PORT" or "[IPv6]:PORT". False, with the reason in *err, for
// a missing host or port, a port that is no number or out of 1 to 65535, or
// anything after the port.
bool parse_host_port(const std::string& text, HostPort* out, std::string* err);

struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

// The addresses to try, in order. A numeric address never blocks; a host
// name is looked up by the system's resolver, which may. False, with the
// resolver's reason in *err, when the name is unknown.
bool resolve_host_port(const HostPort& where, std::vector<SocketAddress>* out, std::string* err);

}  // namespace line
