#include "protocol/file_load.h"

#include <cstdio>

#include "protocol/block_load.h"
#include "protocol/block_retry.h"
#include "protocol/loaded_before.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/run_error.h"

int load_file(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase, int16_t quiet) {
  const int32_t block_size = device->target->block_size;
  // Blocks end at multiples of the block size: only a power of two cuts
  // the addresses into whole blocks, and without a positive one the loop
  // would announce empty blocks for ever.
  if (block_size <= 0 || (block_size & (block_size - 1)) != 0) {
    std::printf("Error: Unusable block size %ld\n", dec32(block_size));
    note_run_error(RunError::file_refused);
    return 0;
  }
  const uint32_t block_mask = static_cast<uint32_t>(block_size) - 1;
  Load load{address, 0, false};
  const int32_t loaded_before = resume_from(device, bytes, size, address, no_erase);
  while (!load.last) {
    int32_t length = static_cast<int32_t>(static_cast<uint32_t>(block_size) - (load.address & block_mask));
    if (size - load.sent <= length) {
      length = size - load.sent;
      load.last = true;
    }
    if (skip_loaded_block(device, &load, length, loaded_before, quiet)) continue;
    BlockReport report;
    int attempts = 0;
    const BlockEnd end = load_block_retried(device, bytes, size, &load, length, no_erase, quiet, &report, &attempts);
    event_block(report, block_times(report, attempts));
    if (end != BlockEnd::loaded) {
      note_run_error(block_end_cause(end));
      return 0;
    }
    note_block_loaded(device, load);
  }
  return 1;
}
