#pragma once
// Tables of cases with a row for each board knob: which knobs a table
// leaves out, so that a knob added to the board gets its row.

#include <string>
#include <vector>

namespace test {

// The board's knobs (by name, without "=N") that none of `rows` sets; each
// row is "NAME" or "NAME=VALUE", and "" stands for no knob.
std::vector<std::string> knobs_without_row(const std::vector<std::string>& rows);

}  // namespace test
