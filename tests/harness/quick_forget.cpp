#include "tests/harness/quick_forget.h"

#include "protocol/quick_exchange.h"

void quick_forget() { quick_learned = QuickLearned{}; }
