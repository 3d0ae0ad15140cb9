// Why a run ended with status 1, for a program that reads its events: the
// first cause met in the run.
#pragma once

#include "record/run_error_cause.h"

// Notes `cause`; the first noted in a run stands.
void note_run_error(RunError cause);
// The cause noted first, or none.
RunError run_error();
// Its name in the events ("crc_differs"); null for none.
const char* run_error_name(RunError cause);
