// Burning a file into the target's flash, block by block: erase, announce,
// send the bytes raw, compare the CRC-32 the target reports.
#pragma once

#include <cstdint>

#include "record/block_report.h"
#include "report/run_error.h"
#include "serial/device.h"

// The run's cause when a block ended so; none for loaded.
RunError block_end_cause(BlockEnd end);

// 1 when the target's reply to the erase command holds no "error"; 0, and
// a message, when a quick exchange saw the erase never end.
int erase_block(Device* device, uint32_t address);

// One block: `length` bytes of the file from where `load` stands, in the
// block of the target's block_size they fall in: erased first unless
// no_erase or this run erased it before, announced, sent, and its CRC
// compared. Says what went wrong on standard output.
BlockEnd load_block(Device* device, const uint8_t* bytes, int32_t size, Load* load, int32_t length,
                    int16_t no_erase, int16_t quiet, BlockReport* report);
