/*
 * Splits the text into host and port without any lookup, then has getaddrinfo turn the pair into
 * socket addresses, kept in the resolver's order. Both steps write their reason through err
 * unchecked, so it must not be null. The parser fills *out only once every check has passed.
 */
#include "line/net/net_address.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace line {

bool parse_host_port(const std::string& text, HostPort* out, std::string* err) {
  std::string host;
  std::string rest;  // from the colon before the port on
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) {
      *err = "an IPv6 address needs its closing ']'";
      return false;
    }
    host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    // The last colon splits, so a bare ::1:23 gives the host "::1", which the colon check below
    // turns away.
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
      *err = "no port given (HOST:PORT)";
      return false;
    }
    host = text.substr(0, colon);
    rest = text.substr(colon);
    if (host.find(':') != std::string::npos) {
      *err = "an IPv6 address goes in brackets: [ADDRESS]:PORT";
      return false;
    }
  }
  if (host.empty()) {
    *err = "no host given (HOST:PORT)";
    return false;
  }
  // Also catches text between the bracket and the colon: [::1]x:23 leaves "x:23" here.
  if (rest.empty() || rest[0] != ':' || rest.size() == 1) {
    *err = "no port given (HOST:PORT)";
    return false;
  }
  std::string digits = rest.substr(1);
  uint32_t port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      *err = "the port \"" + digits + "\" is not a number";
      return false;
    }
    port = port * 10 + static_cast<uint32_t>(c - '0');
    // Stopping here keeps a long run of digits from wrapping: port is at most 65535 before a step,
    // so at most 655359 after it.
    if (port > 65535) break;
  }
  if (port == 0 || port > 65535) {
    *err = "the port " + digits + " is out of range (1 to 65535)";
    return false;
  }
  out->host = host;
  out->port = static_cast<uint16_t>(port);
  return true;
}

bool resolve_host_port(const HostPort& where, std::vector<SocketAddress>* out, std::string* err) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  std::string service = std::to_string(where.port);
  // A numeric address first: that answer comes without asking anybody.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int r = getaddrinfo(where.host.c_str(), service.c_str(), &hints, &found);
  // Only "not a numeric address" leads to a lookup; other errors are reported as they are.
  if (r == EAI_NONAME) {
    // A host name: the resolver may block here (DNS), the one step of
    // opening a network line that does.
    hints.ai_flags = AI_NUMERICSERV;
    r = getaddrinfo(where.host.c_str(), service.c_str(), &hints, &found);
  }
  if (r != 0) {
    *err = "unknown host " + where.host + " (" + gai_strerror(r) + ")";
    return false;
  }
  // Cleared only now, so a failed lookup leaves the caller's old list in place.
  out->clear();
  for (addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    SocketAddress s;
    std::memcpy(&s.addr, a->ai_addr, a->ai_addrlen);
    s.len = a->ai_addrlen;
    out->push_back(s);
  }
  // The addresses were copied by value, so *out outlives the resolver's list.
  freeaddrinfo(found);
  if (out->empty()) {
    *err = "no address for host " + where.host;
    return false;
  }
  return true;
}

}  // namespace line
