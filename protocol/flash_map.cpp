#include "protocol/flash_map.h"

#include "record/run_state.h"

bool span_last(uint32_t start, uint64_t size, uint32_t* last) {
  // Summed in 64 bits so the end can reach 0x100000000: start 0xffffff00 with size 0x100 passes,
  // its last address 0xffffffff.
  const uint64_t end = uint64_t{start} + size;
  if (size == 0 || end > 0x100000000ull) return false;
  *last = static_cast<uint32_t>(end - 1);
  return true;
}

bool spans_meet(uint32_t first_a, uint32_t last_a, uint32_t first_b, uint32_t last_b) {
  return first_a <= last_b && first_b <= last_a;
}

const FlashClaim* claim_overlapping(uint32_t first, uint32_t last) {
  const FlashMap& map = run_state.flash_map;
  for (int i = 0; i < map.count; ++i) {
    const FlashClaim& c = map.claims[i];
    if (spans_meet(first, last, c.first, c.last)) return &c;
  }
  return nullptr;
}

int claim(const char* name, uint32_t first, uint32_t last) {
  FlashMap& map = run_state.flash_map;
  if (map.count == kMaxFiles) return 0;
  map.claims[map.count++] = {name, first, last, false, 0, 0};
  return 1;
}

int block_erased(uint32_t first, uint32_t last) {
  const FlashMap& map = run_state.flash_map;
  for (int i = 0; i < map.count; ++i) {
    const FlashClaim& c = map.claims[i];
    if (c.erased && first >= c.erased_first && last <= c.erased_last) return 1;
  }
  return 0;
}

void note_erased(uint32_t first, uint32_t last) {
  FlashMap& map = run_state.flash_map;
  if (map.count == 0) return;
  // A file's blocks are erased in order, one after the other: one span
  // holds them all.
  FlashClaim& c = map.claims[map.count - 1];
  if (!c.erased) {
    c.erased = true;
    c.erased_first = first;
  }
  c.erased_last = last;
}

const FlashClaim* earlier_claim_in(uint32_t first, uint32_t last) {
  const FlashMap& map = run_state.flash_map;
  for (int i = 0; i + 1 < map.count; ++i) {
    const FlashClaim& c = map.claims[i];
    if (spans_meet(first, last, c.first, c.last)) return &c;
  }
  return nullptr;
}

void forget_erased(uint32_t first, uint32_t last) {
  FlashMap& map = run_state.flash_map;
  if (map.count == 0) return;
  FlashClaim& c = map.claims[map.count - 1];
  if (!c.erased || c.erased_last != last) return;
  if (c.erased_first >= first) {
    c.erased = false;
  } else {
    c.erased_last = first - 1;
  }
}
