/*
 * Turns each output path in a board's config into a check before the run and a write after it; an
 * empty path means that output is not wanted and counts as success.
 */
#include "board/outputs.h"

#include "board/image.h"
#include "board/trace.h"

namespace board {

bool check_outputs(const BoardConfig& config, std::string* err) {
  return (config.image.empty() || check_image_path(config.image, err)) &&
         (config.trace.empty() || check_trace_path(config.trace, err));
}

std::vector<std::string> write_outputs(const BoardConfig& config, const BoardState& state) {
  std::vector<std::string> failed;
  std::string err;
  // A failed image does not keep the trace from being tried.
  if (!config.image.empty() && !write_image(config.image, state.flash, &err)) failed.push_back(err);
  if (!config.trace.empty() && !write_trace(config.trace, state, &err)) failed.push_back(err);
  return failed;
}

}  // namespace board
