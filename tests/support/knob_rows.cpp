/*
 * Subtracts the knobs named in a table's rows from the board's own list, comparing bare names and
 * keeping the board's order.
 */
#include "tests/support/knob_rows.h"

#include <set>

#include "board/faults.h"

namespace test {

namespace {

std::string name_of(const std::string& knob) { return knob.substr(0, knob.find('=')); }

}  // namespace

std::vector<std::string> knobs_without_row(const std::vector<std::string>& rows) {
  std::set<std::string> in_rows;
  for (const std::string& row : rows) in_rows.insert(name_of(row));
  std::vector<std::string> missing;
  // The added separator ends the last name like the others, so the loop needs no special case for
  // it.
  const std::string names = board::fault_names() + ", ";
  for (size_t at = 0, next; (next = names.find(", ", at)) != std::string::npos; at = next + 2) {
    const std::string knob = name_of(names.substr(at, next - at));
    if (!in_rows.count(knob)) missing.push_back(knob);
  }
  return missing;
}

}  // namespace test
