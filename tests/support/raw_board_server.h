// The simulated board behind a raw TCP port on 127.0.0.1, as ser2net's
// plain tcp accepter serves a board's serial port: the port runs at the
// board's command speed and no client can change it, bytes pass unchanged
// both ways, and the board lives on from one connection to the next. It
// serves one client at a time from a thread of its own, in real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "board/board_line.h"
#include "board/board_state.h"

namespace test {

class RawBoardServer {
 public:
  // `board` as sim:// names it without the scheme: "tarvo11".
  explicit RawBoardServer(const std::string& board);
  ~RawBoardServer();
  RawBoardServer(const RawBoardServer&) = delete;
  RawBoardServer& operator=(const RawBoardServer&) = delete;

  // socket://127.0.0.1:PORT; empty when the server could not start.
  std::string url() const;
  // Every byte the clients sent, on every connection.
  std::string received();
  // The server goes away once `part` has come and `more` bytes after it:
  // the client's connection closes and nothing listens from then on.
  void go_after(const std::string& part, size_t more);
  // When it went, in seconds on the monotonic clock; 0 while it serves.
  double went_at();
  // Ends serving; the board as the clients left it.
  board::BoardState stop();

 private:
  void serve();

  std::unique_ptr<board::BoardLine> board_;
  std::shared_ptr<const board::BoardState> state_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mu_;
  std::string received_;
  std::string go_part_;
  size_t go_more_ = 0;
  bool go_set_ = false;
  double went_at_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace test
