#include "record/run_state.h"

RunState run_state{};
