/*
 * Turns an address into an index into the saved flash.
 */
#include "board/board_state.h"

namespace board {

int flash_at(const BoardState& state, uint32_t address) {
  // Testing the base first keeps the unsigned subtraction from wrapping.
  if (address < state.flash_base || address - state.flash_base >= state.flash.size()) return -1;
  return state.flash[address - state.flash_base];
}

}  // namespace board
