// Where a run's time went, asked for with VANTREL_RECEIPT=1: printed on
// standard error at its end, and given to the end event.
#pragma once

#include <string>

// The receipt as one JSON object, or empty when none is kept.
std::string receipt_json();
