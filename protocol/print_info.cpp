#include "protocol/print_info.h"

#include <cstdio>

#include "protocol/numbers.h"
#include "record/target_info.h"

void print_target_info(Device* device) {
  const TargetInfo* info = device->target;
  std::printf("Target name:        %s\n", info->target_name);
  std::printf("Manufacturer:       %s\n", info->manufacturer);
  std::printf("Load address:       %#lx\n", hex32(static_cast<uint32_t>(info->load_address)));
  std::printf("Command baud rate:  %ld\n", dec32(info->command_baud));
  std::printf("Load baud rate:     %ld\n", dec32(info->load_baud));
  std::printf("Flash manufacturer: %s\n", info->flash_manufacturer);
  std::printf("Chip name:          %s\n", info->chip_name);
  std::printf("Chip size:          %ld K\n", dec32(info->chip_size / 1024));
  std::printf("Memory size:        %ld K\n", dec32(info->memory_size / 1024));
  std::printf("Block size:         %ld K\n", dec32(info->block_size / 1024));
  std::printf("\n");
}
