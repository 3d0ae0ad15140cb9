/*
 * Relays bytes between one TCP client and a simulated board, in a poll loop on its own thread. The
 * constructor parses the board's name, binds the port and starts serve(), which gives the board
 * its time as microseconds since the loop began. The mutex covers what callers and the loop share:
 * the bytes received, the go_after() settings, the time it went and the stop flag. The board
 * itself is used without it, by the loop until stop() has joined the thread.
 */
#include "tests/support/raw_board_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "board/board_config.h"
#include "tests/support/tcp_test_server.h"

namespace test {
namespace {

constexpr size_t kHeld = 4096;  // what the server holds each way before it stops reading

uint64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

RawBoardServer::RawBoardServer(const std::string& board) {
  board::BoardConfig config;
  std::string err;
  if (!board::parse_sim_url("sim://" + board, &config, &err)) {
    std::fprintf(stderr, "RawBoardServer: %s\n", err.c_str());
    return;
  }
  config.keep_traffic = true;
  board_ = std::make_unique<board::BoardLine>(config, &state_);
  listen_fd_ = bind_loopback(&port_);
  // Clearing port_ on failure is what makes url() come back empty; no thread is started then.
  if (listen_fd_ < 0 || listen(listen_fd_, 4) != 0 || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

RawBoardServer::~RawBoardServer() {
  stop();
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

std::string RawBoardServer::url() const {
  return port_ == 0 ? std::string() : "socket://127.0.0.1:" + std::to_string(port_);
}

std::string RawBoardServer::received() {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

void RawBoardServer::go_after(const std::string& part, size_t more) {
  std::lock_guard<std::mutex> lock(mu_);
  go_part_ = part;
  go_more_ = more;
  go_set_ = true;
}

double RawBoardServer::went_at() {
  std::lock_guard<std::mutex> lock(mu_);
  return went_at_;
}

board::BoardState RawBoardServer::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  // The flag is set before this byte is written, so the loop sees it as soon as poll wakes, not up
  // to 100 ms later.
  if (wake_[1] >= 0) {
    char c = 1;
    (void)!write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  // What is on its way to the board still reaches it, as a serial port's
  // buffer drains after the server has gone.
  if (board_) board_->let_go();
  return state_ ? *state_ : board::BoardState{};
}

void RawBoardServer::serve() {
  const uint64_t start = monotonic_us();
  auto now = [start] { return monotonic_us() - start; };
  int client = -1;
  bool gone = false;
  std::string to_board, to_client;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) break;
    }
    // Wake when the board has something to say, and often while bytes
    // wait for room on its line.
    const uint64_t t = now();
    const uint64_t next = board_->next_event_us(t);
    int timeout_ms = 100;
    // Rounded up so that poll does not return before the event: 1500 us away gives 2499 / 1000 = 2
    // ms. An event already due gives 0.
    if (next != line::kNever) timeout_ms = static_cast<int>(std::min<uint64_t>(100, next > t ? (next - t + 999) / 1000 : 0));
    pollfd p[2] = {{wake_[0], POLLIN, 0}, {-1, 0, 0}};
    // With 4096 bytes waiting for the board, POLLIN is left out and TCP holds the client back,
    // while poll still reports a hangup. The default fd of -1 is ignored by poll.
    if (client >= 0) {
      p[1] = {client, 0, 0};
      if (to_board.size() < kHeld) p[1].events |= POLLIN;
      if (!to_client.empty()) p[1].events |= POLLOUT;
    } else if (!gone) {
      p[1] = {listen_fd_, POLLIN, 0};
    }
    poll(p, 2, timeout_ms);
    if (p[0].revents) {
      char sink[64];
      while (read(wake_[0], sink, sizeof sink) > 0) {
      }
    }
    if (client < 0 && !gone && (p[1].revents & POLLIN)) {
      client = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // What the board said while nobody was connected is dropped. The next pass must poll afresh,
      // as p[1].revents still describes the listening socket.
      to_client.clear();
      continue;
    }
    if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[kHeld];
      // Asks for at least one byte even when to_board is full, since a recv of none returns 0 and
      // would look like the client leaving.
      const ssize_t n = recv(client, buf, kHeld - std::min(kHeld - 1, to_board.size()), 0);
      if (n <= 0) {
        close(client);  // the client left; the board stays as it is
        client = -1;
      } else {
        to_board.append(buf, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(mu_);
        received_.append(buf, static_cast<size_t>(n));
        size_t at = go_set_ ? received_.find(go_part_) : std::string::npos;
        // With part "AB" and more 3, received "xAB12345" has 5 bytes after the mark, so the last 2
        // are cut from both strings. Searching the whole record finds a mark split over several
        // reads.
        if (at != std::string::npos && received_.size() - at - go_part_.size() >= go_more_) {
          // What came past the mark never reaches the board.
          const size_t over = std::min(received_.size() - at - go_part_.size() - go_more_, to_board.size());
          to_board.resize(to_board.size() - over);
          received_.resize(received_.size() - over);
          go_set_ = false;
          gone = true;
          went_at_ = static_cast<double>(monotonic_us()) / 1e6;
        }
      }
    }
    const uint64_t t2 = now();
    // The first byte the board refuses ends the loop; it and those behind it wait in order for the
    // next pass.
    size_t taken = 0;
    while (taken < to_board.size() && board_->send(t2, static_cast<uint8_t>(to_board[taken]))) ++taken;
    to_board.erase(0, taken);
    uint8_t out[kHeld];
    to_client.append(reinterpret_cast<char*>(out), board_->receive(t2, out, sizeof out));
    if (client >= 0 && !to_client.empty()) {
      const ssize_t n = ::send(client, to_client.data(), to_client.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) to_client.erase(0, static_cast<size_t>(n));
    }
    if (gone && client >= 0) {
      // A server killed: the connection ends, and nothing listens after it.
      close(client);
      client = -1;
      close(listen_fd_);
      listen_fd_ = -1;
    }
  }
  if (client >= 0) close(client);
}

}  // namespace test
