// What a COM port's line is wired to: the far side of the UART model.
//
// A line moves raw bytes both ways and carries the settings that a real
// serial cable has (speed, format, DTR). A backend that cannot do one of them
// says so and the UART carries on. Times are the machine's clock in
// microseconds; backends in real time may ignore them, in-process backends
// use them to model the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <poll.h>

namespace line {

inline constexpr uint64_t kNever = UINT64_MAX;

struct LineFormat {
  int data_bits = 8;   // 5 to 8
  char parity = 'N';   // 'N', 'O', 'E', 'M' (mark), 'S' (space)
  int stop_bits = 1;   // 1 or 2
};

class Line {
 public:
  virtual ~Line() = default;

  // Speed in baud the line runs at now.
  virtual int32_t speed() const = 0;
  // Sets an exact speed (any positive rate). False when the line refused it.
  virtual bool set_speed(int32_t baud) = 0;
  virtual LineFormat format() const = 0;

  // DTR as it is now; a line without modem lines reports it high.
  virtual bool dtr() const = 0;
  virtual bool rts() const { return true; }
  // Ignored by a line that has no modem lines.
  virtual void set_dtr(bool on) = 0;

  // Takes up to `cap` bytes that have arrived by `now_us`; never blocks.
  virtual size_t receive(uint64_t now_us, uint8_t* buf, size_t cap) = 0;
  // Hands one byte to the line; false when it cannot take it yet (try again
  // after the wait that wait_for asks for, or at `next_event_us`).
  virtual bool send(uint64_t now_us, uint8_t byte) = 0;

  // ---- Waiting, in real time ----
  // The machine waits in one poll for every line, the keyboard and the
  // clock. Each line says here what it waits for now: a descriptor and poll
  // events (fd -1 for nothing, as for an in-process line). `rx_room` tells
  // whether the UART can take received bytes; a line that must read on its
  // own account (Telnet negotiation) may ask for POLLIN all the same.
  struct Wait {
    int fd = -1;
    short events = 0;
  };
  virtual Wait wait_for(bool /*rx_room*/) const { return {}; }
  // After each wait, with what the poll reported for wait_for's descriptor
  // (0 when it was not polled or nothing came). The line does its reading
  // and writing here; receive() then hands out what it has read.
  virtual void on_ready(uint64_t /*now_us*/, short /*revents*/) {}
  // At the start of each wait: writes out what send() has gathered, so that
  // a run of bytes leaves in one write and not one segment a byte.
  virtual void flush_out(uint64_t /*now_us*/) {}

  // In-process lines and time-outs: the next moment at which something
  // happens (a byte arrives, the transmitter frees up, a connect gives up),
  // or kNever.
  virtual uint64_t next_event_us(uint64_t /*now_us*/) const { return kNever; }

  // ---- Opening that completes inside the machine's waits ----
  // A TCP connect: true until it has succeeded or failed. The machine waits
  // for it (Ctrl-C still ends the run) before the port answers at all.
  virtual bool opening() const { return false; }
  // Why the open failed, in the host's words and naming the address; empty
  // while it has not failed.
  virtual std::string open_failure() const { return {}; }

  // True once the line has gone for good (the adapter pulled, the device
  // hung up, the connection closed) and has handed out every byte it read
  // before: nothing sent arrives and nothing more comes. The line has said
  // why, naming itself.
  virtual bool gone() const { return false; }
  // A line whose far port keeps a speed of its own (raw TCP: the server's):
  // set_speed changes nothing on the wire.
  virtual bool speed_fixed() const { return false; }

  // The in-process board asks for the whole run on the virtual clock
  // (sim://BOARD?time=virtual); the machine switches at first use.
  virtual bool wants_virtual_clock() const { return false; }

  // At the end of the program, before the line goes: writes what it leaves
  // behind (the simulated board's image and trace). False, once it has
  // said why, when some of that could not be written.
  virtual bool let_go() { return true; }

  // What the user knows this line as ("/dev/ttyUSB0"), for messages.
  virtual std::string name() const = 0;
  // The name the host keeps notes about this line under from one run to
  // the next (a board left at its load speed): one that stays the line's,
  // as a /dev/serial/by-id link or a server's address does. Empty for a
  // line whose name does not last: a pty's number is reused at once, and
  // its far end ends with it.
  virtual std::string note_name() const { return {}; }
};

// Why a line could not be opened, for the user.
struct OpenError {
  std::string why;    // the host's reason, naming the device or address
  std::string cure;   // what the user can do about it, where known; one line a point
  bool nothing_there = false;  // no such device: the port may be named wrongly
  bool not_ours = false;       // someone else's terminal: the same
};

}  // namespace line
