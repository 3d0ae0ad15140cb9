#include "protocol/loaded_before.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "protocol/flash_map.h"
#include "protocol/numbers.h"
#include "record/loaded_blocks.h"
#include "record/run_state.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/sha256.h"
#include "serial/blocks_note.h"

bool resume_wanted() {
  const char* wanted = std::getenv("VANTREL_RESUME");
  return wanted && std::strcmp(wanted, "1") == 0;
}

int32_t resume_from(Device* device, const uint8_t* bytes, int32_t size, uint32_t address, int16_t no_erase) {
  Resume& resume = run_state.resume;
  resume.loading = resume_wanted();
  if (!resume.loading) return 0;
  if (!resume.read) {
    resume.read = true;
    resume.earlier = com_loaded_blocks(device, &resume.noted);
  }
  const TargetInfo* info = device->target;
  resume.current = LoadedBlocks{sha256_hex(bytes, static_cast<size_t>(size)), address, size, info->target_name,
                                info->block_size, no_erase == 0, 0};
  // Confirmed blocks end where a block does; a note that says otherwise
  // is not one this tool wrote.
  const uint32_t block_mask = static_cast<uint32_t>(info->block_size) - 1;
  if (resume.earlier && same_load(resume.noted, resume.current) &&
      ((address + static_cast<uint32_t>(resume.noted.confirmed)) & block_mask) == 0) {
    resume.earlier = false;
    resume.current.confirmed = resume.noted.confirmed;
    return resume.current.confirmed;
  }
  com_forget_loaded_blocks(device);
  return 0;
}

bool skip_loaded_block(Device* device, Load* load, int32_t length, int32_t confirmed, int16_t quiet) {
  Resume& resume = run_state.resume;
  if (length <= 0 || int64_t{load->sent} + length > confirmed) return false;
  const uint32_t block_mask = static_cast<uint32_t>(device->target->block_size) - 1;
  const uint32_t block_first = load->address & ~block_mask;
  const uint32_t block_last = block_first + block_mask;
  if (block_erased(block_first, block_last)) return false;
  if (!quiet) std::printf("Block @ %#lx was loaded before: skipped\n", hex32(load->address));
  event_resume(load->address, length);
  if (resume.current.erased) note_erased(block_first, block_last);
  load->sent += length;
  load->address += static_cast<uint32_t>(length);
  return true;
}

void note_block_loaded(Device* device, const Load& load) {
  Resume& resume = run_state.resume;
  if (!resume.loading) return;
  if (load.last) {
    resume.loading = false;
    com_forget_loaded_blocks(device);
    return;
  }
  resume.current.confirmed = load.sent;
  com_note_loaded_blocks(device, resume.current);
}
