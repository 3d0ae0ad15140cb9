/*
 * Maps keys in the target's reply to byte offsets in TargetInfo, so parse_target_info can walk the
 * rows and store each value without naming its field. The "ROM:" rows search only behind that
 * word, which lets the two "Manufacturer:" rows fill different fields.
 */
#include "protocol/info_table.h"

#include <cstddef>

#include "record/target_info.h"

namespace {

// The offset must fit int16_t, the type of InfoField::field.
constexpr int16_t at(size_t offset) { return static_cast<int16_t>(offset); }

}  // namespace

const InfoField info_fields[] = {
    {nullptr, "Target:", info_text, at(offsetof(TargetInfo, target_name))},
    {nullptr, "Manufacturer:", info_text, at(offsetof(TargetInfo, manufacturer))},
    {nullptr, "Baud-Rate:", info_number, at(offsetof(TargetInfo, command_baud))},
    {nullptr, "Load-Rate:", info_rates, at(offsetof(TargetInfo, load_baud))},
    {"ROM:", "Manufacturer:", info_text, at(offsetof(TargetInfo, flash_manufacturer))},
    {"ROM:", "Type:", info_text, at(offsetof(TargetInfo, chip_name))},
    {"ROM:", "Load-Address:", info_number, at(offsetof(TargetInfo, load_address))},
    {"ROM:", "Size:", info_kilo, at(offsetof(TargetInfo, memory_size))},
    {"ROM:", "Chip-Size:", info_kilo, at(offsetof(TargetInfo, chip_size))},
    {"ROM:", "Block-Size:", info_kilo, at(offsetof(TargetInfo, block_size))},
    {nullptr, nullptr, 0, 0},
};
