// A serial server stand-in on 127.0.0.1 for tests of the network lines:
// it listens on a port the system picks, serves one connection at a time
// from a thread of its own, records every byte it receives, and sends what
// the test tells it to. As an RFC 2217 server it answers the client's
// WILL COM-PORT-OPTION as told; it knows nothing else of Telnet, so that
// what the line sends is checked byte for byte and not by the code under
// test.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace test {

// A TCP socket bound to 127.0.0.1 on a port the system picks, which goes
// to *port; -1 when there is none.
int bind_loopback(uint16_t* port);

class TcpTestServer {
 public:
  // none: a raw server; refuse: DONT COM-PORT-OPTION, refuse_wont: WONT.
  enum class ComPort { none, agree, refuse, refuse_wont, silent };
  struct Behaviour {
    ComPort com_port = ComPort::none;
    bool echo = false;                 // raw: send every byte back
  };

  explicit TcpTestServer(Behaviour b);
  ~TcpTestServer();
  TcpTestServer(const TcpTestServer&) = delete;
  TcpTestServer& operator=(const TcpTestServer&) = delete;

  uint16_t port() const { return port_; }
  std::string url(const std::string& scheme) const { return scheme + "127.0.0.1:" + std::to_string(port_); }

  // Everything received on every connection so far.
  std::string received();
  // Waits (a few seconds at most) until what was received passes `ok`.
  bool wait_received(const std::function<bool(const std::string&)>& ok);
  // Waits until `part` was received after the first `from` bytes.
  bool wait_for_bytes(const std::string& part, size_t from = 0);
  // Sends to the client as soon as one is connected.
  void send(const std::string& bytes);
  // Ends the connection (a server going away), once what was to be sent
  // is out; asked before a client came, it ends that client's. Later
  // clients are served.
  void drop_client();
  // Agrees to the COM-PORT-OPTION now, for a server told to be silent.
  void agree_now();
  int connections();

 private:
  void serve();
  void wake();

  Behaviour behaviour_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string received_;
  std::string to_send_;
  bool drop_ = false;
  bool stop_ = false;
  bool agree_now_ = false;
  int connections_ = 0;
  std::thread thread_;
};

}  // namespace test
