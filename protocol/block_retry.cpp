#include "protocol/block_retry.h"

#include <cstdio>
#include <cstdlib>

#include "protocol/exchange.h"
#include "protocol/flash_map.h"
#include "protocol/left_speed.h"
#include "protocol/numbers.h"
#include "record/target_info.h"
#include "report/events.h"
#include "report/time_spent.h"

namespace {

constexpr const char* kVariable = "VANTREL_RETRY";
constexpr int16_t kReplyWait = 1;

// The count `text` spells, or -1: decimal digits only, up to kMaxRetries.
int read_count(const char* text) {
  if (*text == '\0') return -1;
  int count = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    count = count * 10 + (*text - '0');
    if (count > kMaxRetries) return -1;
  }
  return count;
}

// Another attempt may mend a block whose data came wrong, or did not all
// come, and a refusal that a board busy with its erase gives; an erase
// that failed stays failed.
bool worth_another(BlockEnd end) {
  return end == BlockEnd::load_refused || end == BlockEnd::crc_differs || end == BlockEnd::no_crc;
}

// A block without its CRC may still be taking data: the rest of it, then
// a line end for whatever of the filler the target took as a command, so
// that the next command finds its prompt and nothing of ours before it.
void back_to_prompt(Device* device, int32_t length) {
  // A run broken off meanwhile leaves a board that may still take data.
  note_block_under_way(device, length);
  finish_block(device, length);
  note_block_under_way(device, 0);
  exchange(device, "\n", kReplyWait);
}

}  // namespace

bool check_block_retries() {
  const char* value = std::getenv(kVariable);
  if (!value || read_count(value) >= 0) return true;
  std::fprintf(stderr, "Error: %s must be a whole number from 0 to %d, not \"%s\"\n", kVariable, kMaxRetries, value);
  return false;
}

int block_retries() {
  const char* value = std::getenv(kVariable);
  const int count = value ? read_count(value) : 0;
  return count > 0 ? count : 0;
}

BlockEnd load_block_retried(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length,
                            int16_t no_erase, int16_t quiet, BlockReport* report, int* attempts) {
  const Load start = *load;
  const int tries = 1 + block_retries();
  BlockEnd end = load_block(device, bytes, size, load, length, no_erase, quiet, report);
  *attempts = 1;
  while (end != BlockEnd::loaded && *attempts < tries && worth_another(end)) {
    const uint32_t block_mask = static_cast<uint32_t>(device->target->block_size) - 1;
    const uint32_t block_first = start.address & ~block_mask;
    const uint32_t block_last = block_first + block_mask;
    if (!no_erase && length > 0) {
      if (const FlashClaim* other = earlier_claim_in(block_first, block_last)) {
        std::printf("Not trying block @ %#lx again: erasing it would lose %s\n", hex32(start.address), other->name);
        break;
      }
    }
    ++*attempts;
    // All of this attempt's time is the retry's.
    RetryTime retrying(true);
    std::printf("Trying block @ %#lx again (attempt %d of %d)\n", hex32(start.address), *attempts, tries);
    event_retry(start.address, length, block_end_cause(end), *attempts, tries);
    if (end == BlockEnd::no_crc && length > 0) back_to_prompt(device, length);
    // load_block erases what the map does not hold as erased.
    forget_erased(block_first, block_last);
    *load = start;
    // The block's times are those of all its attempts.
    const BlockReport before = *report;
    end = load_block(device, bytes, size, load, length, no_erase, quiet, report);
    report->erase_us += before.erase_us;
    report->load_us += before.load_us;
    report->wait_us += before.wait_us;
  }
  return end;
}
