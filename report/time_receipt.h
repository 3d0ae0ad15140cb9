// Where a run's time went, asked for with VANTREL_RECEIPT=1: printed on
// standard error at its end, and given to the end event.
#pragma once

#include <string>

// At the start of a run: when the receipt is asked for, starts counting
// and has the receipt printed on every way out of the program, once.
// `quick_exchanges`: whether the run's exchanges are the quick ones.
void receipt_begin(bool quick_exchanges);

// The receipt as one JSON object, or empty when none is kept.
std::string receipt_json();
