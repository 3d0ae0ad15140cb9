#include "line/net/rfc2217_line.h"

#include <poll.h>

#include <utility>
#include <vector>

#include "line/net/rfc2217.h"
#include "line/notice.h"

namespace line {
namespace {

using telnet::kOptBinary;
using telnet::kOptComPort;
using telnet::kOptSga;

// What the line holds in its own hands each way; the kernel's socket
// buffers come behind.
constexpr size_t kInCap = 4096;
constexpr size_t kOutCap = 4096;
// Rates asked for and not yet answered that are kept to match answers to.
constexpr size_t kMaxUnanswered = 32;

}  // namespace

Rfc2217Line::Rfc2217Line(std::string url, uint64_t timeout_us)
    : url_(std::move(url)),
      timeout_us_(timeout_us),
      options_({kOptBinary, kOptSga, kOptComPort}, {kOptBinary, kOptSga}) {}

int32_t Rfc2217Line::speed() const {
  if (unanswered_.empty() && server_speed_ > 0) return server_speed_;
  return asked_speed_;
}

bool Rfc2217Line::set_speed(int32_t baud) {
  if (baud <= 0 || withdrawn_) return false;
  asked_speed_ = baud;
  speed_pending_ = true;
  if (agreed_) send_settings();
  return true;
}

void Rfc2217Line::set_dtr(bool on) {
  dtr_ = on;
  dtr_pending_ = true;
  if (agreed_) send_settings();
}

// Settings go out in the order the RFC recommends: the speed first.
void Rfc2217Line::send_settings() {
  if (!link_.up() || withdrawn_) {
    speed_pending_ = dtr_pending_ = false;
    return;
  }
  std::vector<uint8_t> out;
  if (speed_pending_) {
    rfc2217::put_set_baudrate(static_cast<uint32_t>(asked_speed_), &out);
    if (unanswered_.size() == kMaxUnanswered) unanswered_.pop_front();
    unanswered_.push_back(asked_speed_);
  }
  if (dtr_pending_) rfc2217::put_set_control(dtr_ ? rfc2217::kControlDtrOn : rfc2217::kControlDtrOff, &out);
  speed_pending_ = dtr_pending_ = false;
  link_.out().append(out);
}

size_t Rfc2217Line::receive(uint64_t /*now_us*/, uint8_t* buf, size_t cap) { return in_.take(buf, cap); }

bool Rfc2217Line::send(uint64_t /*now_us*/, uint8_t byte) {
  if (!link_.up()) return true;  // gone: swallowed, so that a writer never hangs
  // Room for a doubled IAC; settings may go past the limit, data not.
  if (link_.out().size() + telnet::kMaxDataWire > kOutCap) return false;
  uint8_t wire[telnet::kMaxDataWire];
  link_.out().append(wire, telnet::encode_data(byte, wire));
  return true;
}

Line::Wait Rfc2217Line::wait_for(bool /*rx_room*/) const {
  // Read on our own account while there is room: negotiation is answered
  // even while the UART takes nothing.
  return link_.wait_for(in_.size() < kInCap);
}

uint64_t Rfc2217Line::next_event_us(uint64_t now_us) const {
  if (!opening()) return kNever;
  if (link_.state() == TcpLink::State::connecting) return link_.next_event_us(now_us);
  start_answer_clock(now_us);
  return answer_deadline_us_;
}

void Rfc2217Line::start_answer_clock(uint64_t now_us) const {
  if (answer_deadline_us_ == 0) answer_deadline_us_ = now_us + timeout_us_;
}

void Rfc2217Line::came_up() {
  std::vector<uint8_t> offer;
  options_.offer(kOptComPort, &offer);
  options_.offer(kOptBinary, &offer);
  options_.request(kOptBinary, &offer);
  options_.offer(kOptSga, &offer);
  options_.request(kOptSga, &offer);
  link_.out().append(offer);
  link_.write_out();
}

void Rfc2217Line::on_ready(uint64_t now_us, short revents) {
  if (link_.state() == TcpLink::State::connecting) {
    if (link_.go_on_connecting(now_us, revents)) came_up();
    if (link_.state() == TcpLink::State::failed) failure_ = link_.failure();
    return;
  }
  if (link_.up() && (revents & (POLLIN | POLLHUP | POLLERR))) read_in();
  if (link_.up() && (revents & POLLOUT)) link_.write_out();
  if (!opening()) return;
  start_answer_clock(now_us);
  if (!link_.up()) {
    std::string said = printable_text(link_.said());
    fail_open("the server ended the connection before agreeing to RFC 2217 (" + link_.gone_reason() + ")" +
              (said.empty() ? std::string() : "; it said: \"" + said + "\""));
  } else if (now_us >= answer_deadline_us_) {
    fail_open("no answer to the RFC 2217 (COM-PORT-OPTION) offer in " + duration_text(timeout_us_) +
              "; for a raw TCP port use socket://");
  }
}

void Rfc2217Line::flush_out(uint64_t /*now_us*/) { link_.write_out(); }

void Rfc2217Line::read_in() {
  if (in_.size() >= kInCap) return;
  // Each byte read gives at most one data byte: the bound holds.
  uint8_t raw[kInCap];
  size_t n = link_.read_some(raw, kInCap - in_.size());
  if (n == 0) return;
  std::vector<uint8_t> data;
  std::vector<telnet::Event> events;
  decoder_.feed(raw, n, &data, &events);
  in_.append(data);
  link_.heard(data.data(), data.size());
  for (const telnet::Event& e : events) take(e);
}

void Rfc2217Line::take(const telnet::Event& e) {
  switch (e.kind) {
    case telnet::Event::Kind::negotiation:
      take_negotiation(e.verb, e.option);
      break;
    case telnet::Event::Kind::subnegotiation:
      take_subnegotiation(e);
      break;
    case telnet::Event::Kind::command:
      break;  // NOP, data mark, go-ahead: nothing for a serial line
  }
}

void Rfc2217Line::take_negotiation(uint8_t verb, uint8_t option) {
  std::vector<uint8_t> answer;
  telnet::Options::Outcome outcome = options_.receive(verb, option, &answer);
  link_.out().append(answer);
  using Outcome = telnet::Options::Outcome;
  if (option == kOptComPort) {
    bool refusal = verb == telnet::kDont || verb == telnet::kWont;
    if (!agreed_ && failure_.empty()) {
      if (options_.ours_on(kOptComPort)) {
        agreed_ = true;
        link_.announce_drops();
        send_settings();
      } else if (refusal) {
        fail_open("the server refuses RFC 2217 (COM-PORT-OPTION): no speed or DTR could reach its port "
                  "(for a raw TCP port use socket://)");
      }
    } else if (agreed_ && !withdrawn_ && outcome == Outcome::disabled) {
      withdrawn_ = true;
      notice("%s: the server no longer takes line settings (COM-PORT-OPTION withdrawn); its port keeps "
             "what it has",
             url_.c_str());
    }
  } else if (option == kOptBinary && (outcome == Outcome::refused || outcome == Outcome::disabled) &&
             !told_not_binary_) {
    told_not_binary_ = true;
    notice("%s: the server will not pass bytes in binary; data may be changed on the way", url_.c_str());
  }
}

void Rfc2217Line::take_subnegotiation(const telnet::Event& e) {
  if (e.option != kOptComPort) return;
  uint32_t baud = 0;
  if (!rfc2217::baudrate_answer(e.payload, &baud)) return;  // notifications and other answers
  if (baud == 0 || baud > INT32_MAX) return;
  server_speed_ = static_cast<int32_t>(baud);
  if (unanswered_.empty()) return;
  int32_t asked = unanswered_.back();
  unanswered_.pop_front();
  // A server may answer a rate asked for while it was still setting an
  // earlier one with what its port had then (ser2net does, when the
  // identification tries rates one after the other): only the answer to
  // the last request, with none left open, says where the port stays.
  if (server_speed_ == asked) {
    unanswered_.clear();
    return;
  }
  if (!unanswered_.empty()) return;
  if (told_mismatch_ != server_speed_) {
    told_mismatch_ = server_speed_;
    notice("%s: the server's port runs at %d baud, not the %d asked for", url_.c_str(),
           static_cast<int>(server_speed_), static_cast<int>(asked));
  }
}

void Rfc2217Line::fail_open(const std::string& why) {
  failure_ = url_ + ": " + why;
  link_.fail(why);
}

std::unique_ptr<Rfc2217Line> open_rfc2217_line(const std::string& url, const NetLineOptions& options,
                                               OpenError* err) {
  std::unique_ptr<Rfc2217Line> l(new Rfc2217Line(url, options.timeout_us));
  std::string why;
  if (!start_link_to(url, "rfc2217://", options.timeout_us, &l->link_, &why)) {
    if (err) err->why = why;
    return nullptr;
  }
  if (l->link_.up()) l->came_up();
  return l;
}

}  // namespace line
