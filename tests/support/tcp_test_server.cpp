/*
 * Runs a TCP server on a loopback port in a thread of its own, with one client at a time. It
 * records what comes in, echoes it or answers a COM port offer as its behaviour says, and sends
 * what the test queues. The test's calls only touch state under mu_ and write to the wake_ pipe to
 * interrupt poll; the client socket belongs to the thread alone. Waiting calls sleep on changed_,
 * which is notified after each piece received.
 */
#include "tests/support/tcp_test_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/patience.h"

namespace test {
namespace {

constexpr auto kPatience = std::chrono::milliseconds(kPatienceMs);
const std::string kWillComPort = "\xff\xfb\x2c";
const std::string kDoComPort = "\xff\xfd\x2c";
const std::string kDontComPort = "\xff\xfe\x2c";
const std::string kWontComPort = "\xff\xfc\x2c";

}  // namespace

int bind_loopback(uint16_t* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port is still 0, so the system picks a free one and getsockname tells which.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

TcpTestServer::TcpTestServer(Behaviour b) : behaviour_(b) {
  uint16_t port = 0;
  listen_fd_ = bind_loopback(&port);
  // The pipe does not block, because serve reads it until it is empty. On failure no thread starts
  // and port_ is not set here.
  if (listen_fd_ < 0 || listen(listen_fd_, 4) != 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  port_ = port;
  thread_ = std::thread([this] { serve(); });
}

TcpTestServer::~TcpTestServer() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  wake();
  // The descriptors are closed only after the join, as the thread polls them until it ends.
  if (thread_.joinable()) thread_.join();
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

void TcpTestServer::wake() {
  if (wake_[1] >= 0) {
    char c = 1;
    (void)!write(wake_[1], &c, 1);
  }
}

std::string TcpTestServer::received() {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

bool TcpTestServer::wait_received(const std::function<bool(const std::string&)>& ok) {
  std::unique_lock<std::mutex> lock(mu_);
  // The test runs with mu_ held, so it must not call back into methods that lock it. Text received
  // before the call counts too.
  return changed_.wait_for(lock, kPatience, [&] { return ok(received_); });
}

bool TcpTestServer::wait_for_bytes(const std::string& part, size_t from) {
  return wait_received([&](const std::string& r) { return r.size() >= from && r.find(part, from) != std::string::npos; });
}

void TcpTestServer::send(const std::string& bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    to_send_ += bytes;
  }
  wake();
}

void TcpTestServer::drop_client() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Without a client the request stays pending and falls on the next one.
    drop_ = true;
  }
  wake();
}

void TcpTestServer::agree_now() { send(kDoComPort); }

int TcpTestServer::connections() {
  std::lock_guard<std::mutex> lock(mu_);
  return connections_;
}

void TcpTestServer::serve() {
  int client = -1;
  std::string this_connection;  // what the current client sent, for its offer
  bool answered = false;
  for (;;) {
    bool want_out;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) break;
      // What was to be sent goes first, as a server's last words would.
      if (drop_ && client >= 0 && to_send_.empty()) {
        close(client);
        client = -1;
        drop_ = false;
      }
      // POLLOUT is asked for only with bytes to send; an idle socket is nearly always writable,
      // and poll would return at once, over and over.
      want_out = client >= 0 && !to_send_.empty();
    }
    // The listener is polled only while there is no client, so a second connection waits in the
    // listen queue.
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {client >= 0 ? client : listen_fd_, POLLIN, 0}};
    if (want_out) p[1].events |= POLLOUT;
    if (poll(p, 2, 1000) < 0 && errno != EINTR) break;
    if (p[0].revents) {
      char sink[64];
      // Emptied completely, or poll would keep reporting the pipe as readable.
      while (read(wake_[0], sink, sizeof sink) > 0) {
      }
    }
    if (client < 0) {
      if (p[1].revents & POLLIN) {
        client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client >= 0) {
          std::lock_guard<std::mutex> lock(mu_);
          ++connections_;
          this_connection.clear();
          answered = false;
        }
      }
      continue;
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[4096];
      ssize_t n = recv(client, buf, sizeof buf, 0);
      if (n <= 0) {
        close(client);
        client = -1;
        continue;
      }
      std::string got(buf, static_cast<size_t>(n));
      // Gathered over the whole connection, since an offer may be split: two of its bytes in one
      // read, the third in the next.
      this_connection += got;
      std::string reply;
      if (behaviour_.echo) reply = got;
      // One answer per connection, however often the offer is repeated.
      if (!answered && this_connection.find(kWillComPort) != std::string::npos) {
        answered = true;
        if (behaviour_.com_port == ComPort::agree) reply += kDoComPort;
        if (behaviour_.com_port == ComPort::refuse) reply += kDontComPort;
        if (behaviour_.com_port == ComPort::refuse_wont) reply += kWontComPort;
      }
      std::lock_guard<std::mutex> lock(mu_);
      received_ += got;
      to_send_ += reply;
      changed_.notify_all();
    }
    if (p[1].revents & POLLOUT) {
      std::lock_guard<std::mutex> lock(mu_);
      ssize_t n = ::send(client, to_send_.data(), to_send_.size(), MSG_NOSIGNAL);
      // The socket may take only a part: if 4 of 10 bytes go, the other 6 wait for the next round.
      if (n > 0) to_send_.erase(0, static_cast<size_t>(n));
    }
  }
  if (client >= 0) close(client);
}

}  // namespace test
