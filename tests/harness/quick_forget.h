// In-process runs one after the other: each starts with a quick exchange
// that has learned nothing of the monitor.
#pragma once

void quick_forget();
