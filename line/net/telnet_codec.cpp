/*
 * Turns data and commands into Telnet bytes and, the other way, splits a received stream into data
 * bytes and events. The put functions append to the caller's vector and take their escaping from
 * encode_data. Decoder::feed is a state machine run byte by byte; state_, verb_ and sb_ hold
 * whatever is unfinished when a buffer ends, so the pieces of one stream must go to one decoder in
 * order.
 */
#include "line/net/telnet_codec.h"

namespace line::telnet {

size_t encode_data(uint8_t byte, uint8_t wire[kMaxDataWire]) {
  size_t n = 0;
  if (byte == kIac) wire[n++] = kIac;
  wire[n++] = byte;
  return n;
}

void put_data(uint8_t byte, std::vector<uint8_t>* out) {
  uint8_t wire[kMaxDataWire];
  out->insert(out->end(), wire, wire + encode_data(byte, wire));
}

void put_negotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>* out) {
  out->push_back(kIac);
  out->push_back(verb);
  out->push_back(option);
}

void put_subnegotiation(uint8_t option, const uint8_t* payload, size_t n, std::vector<uint8_t>* out) {
  out->push_back(kIac);
  out->push_back(kSb);
  out->push_back(option);
  // Escaped byte by byte, or FF F0 inside the payload would read as its end.
  for (size_t i = 0; i < n; ++i) put_data(payload[i], out);
  out->push_back(kIac);
  out->push_back(kSe);
}

void Decoder::feed(const uint8_t* p, size_t n, std::vector<uint8_t>* data, std::vector<Event>* events) {
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = p[i];
    switch (state_) {
      case State::data:
        if (b == kIac) {
          state_ = State::iac;
        } else {
          data->push_back(b);
        }
        break;
      case State::iac:
        if (b == kIac) {
          data->push_back(kIac);
          state_ = State::data;
        } else if (b >= kWill) {
          // Only 251 to 254 get here, 255 being taken above. The option byte may come in a later
          // feed, so the verb is kept in a member.
          verb_ = b;
          state_ = State::option;
        } else if (b == kSb) {
          state_ = State::sb_option;
        } else {
          // NOP, data mark, go-ahead, break and the like; a stray SE too.
          Event e;
          e.kind = Event::Kind::command;
          e.verb = b;
          events->push_back(std::move(e));
          state_ = State::data;
        }
        break;
      case State::option: {
        Event e;
        e.kind = Event::Kind::negotiation;
        e.verb = verb_;
        e.option = b;
        events->push_back(std::move(e));
        state_ = State::data;
        break;
      }
      case State::sb_option:
        sb_ = Event{};
        sb_.kind = Event::Kind::subnegotiation;
        sb_.option = b;
        state_ = State::sb;
        break;
      case State::sb:
        if (b == kIac) {
          state_ = State::sb_iac;
        } else if (sb_.payload.size() < kMaxPayload) {
          sb_.payload.push_back(b);
        }
        break;
      case State::sb_iac:
        if (b == kIac) {
          if (sb_.payload.size() < kMaxPayload) sb_.payload.push_back(kIac);
          state_ = State::sb;
          break;
        }
        events->push_back(std::move(sb_));
        sb_ = Event{};
        state_ = State::data;
        // IAC SE ends it; any other command ends it as well and then
        // counts as the command it is.
        if (b != kSe) {
          state_ = State::iac;
          // Undoes the loop's ++i so that State::iac sees this same byte: in FF FA 2C 01 FF FB 03
          // the FB closes the subnegotiation, then starts WILL 3. At i == 0 the unsigned wrap is
          // undone by ++i.
          --i;
        }
        break;
    }
  }
}

}  // namespace line::telnet
