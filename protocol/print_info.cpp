/*
 * Prints the TargetInfo behind the device as labelled lines and a closing blank line. Text that
 * came from the board goes through put_board_text, while numbers are widened to long for printf.
 */
#include "protocol/print_info.h"

#include <cstdio>

#include "protocol/board_text.h"
#include "protocol/numbers.h"
#include "record/target_info.h"

namespace {

// A line whose value is the board's own text.
void text_line(const char* label, const char* value) {
  std::fputs(label, stdout);
  put_board_text(stdout, value);
  std::fputc('\n', stdout);
}

}  // namespace

void print_target_info(Device* device) {
  const TargetInfo* info = device->target;
  text_line("Target name:        ", info->target_name);
  text_line("Manufacturer:       ", info->manufacturer);
  // The # flag adds 0x except for zero, which prints as a plain 0.
  std::printf("Load address:       %#lx\n", hex32(static_cast<uint32_t>(info->load_address)));
  std::printf("Command baud rate:  %ld\n", dec32(info->command_baud));
  std::printf("Load baud rate:     %ld\n", dec32(info->load_baud));
  text_line("Flash manufacturer: ", info->flash_manufacturer);
  text_line("Chip name:          ", info->chip_name);
  // Sizes are held in bytes, and the division drops any part of a kilobyte.
  std::printf("Chip size:          %ld K\n", dec32(info->chip_size / 1024));
  std::printf("Memory size:        %ld K\n", dec32(info->memory_size / 1024));
  std::printf("Block size:         %ld K\n", dec32(info->block_size / 1024));
  std::printf("\n");
}
