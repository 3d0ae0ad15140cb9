#include "protocol/crc_reply.h"

#include <cstdio>
#include <cstring>

#include "protocol/board_text.h"
#include "protocol/exchange.h"
#include "protocol/numbers.h"

CrcCheck check_crc(const char* reply, uint32_t crc, uint32_t* theirs_out) {
  if (const char* error = find_after(reply, "error:")) {
    std::fputs("Error: Got \"", stdout);
    put_board_text(stdout, error);
    std::fputc('"', stdout);
  }
  const char* theirs_text = find_after(reply, "CRC:");
  if (!theirs_text) {
    std::printf("Error: Failed to get the CRC\n");
    return CrcCheck::missing;
  }
  int32_t theirs = 0;
  if (!scan_li(theirs_text, &theirs)) {
    while (*theirs_text == ' ' || *theirs_text == '\t') ++theirs_text;
    std::printf("Error: CRC error. Expected %#lx, got \"", hex32(crc));
    put_board_text(stdout, theirs_text, std::strcspn(theirs_text, "\r\n"));
    std::printf("\".\n");
    return CrcCheck::differs;
  }
  if (theirs_out) *theirs_out = static_cast<uint32_t>(theirs);
  if (static_cast<uint32_t>(theirs) != crc) {
    std::printf("Error: CRC error. Expected %#lx, got %#lx.\n", hex32(crc), hex32(static_cast<uint32_t>(theirs)));
    return CrcCheck::differs;
  }
  return CrcCheck::matches;
}

bool crc_matches(const char* reply, uint32_t crc) { return check_crc(reply, crc, nullptr) == CrcCheck::matches; }
