/*
 * Builds one line on standard error from up to two sentences, so the newline is written only at
 * the end.
 */
#include "app/which_line.h"

#include <cstdio>
#include <cstring>

#include "platform/com_line.h"
#include "protocol/left_speed.h"

void say_which_line(Device* device, const char* name) {
  char port[16];
  std::snprintf(port, sizeof port, "com%d", device->unit);
  const char* line = pc::com_line_name(device->unit);
  // A name like com1 hides the real line, so its path is shown too; any other name is repeated as
  // given.
  if (std::strcmp(name, port) == 0) {
    std::fprintf(stderr,
                 "  * Is %s the right line? It is %s; choose another with -d (-d /dev/ttyUSB0) or VANTREL_COM%d.",
                 port, line, device->unit);
  } else {
    std::fprintf(stderr, "  * Is %s the right line? Choose another with -d.", name);
  }
  // Zero means no speed was noted.
  if (int32_t left = noted_load_speed(device))
    std::fprintf(stderr,
                 " An earlier run left the board there at %ld baud; asked back from there, it did not answer either.",
                 static_cast<long>(left));
  std::fputc('\n', stderr);
}
