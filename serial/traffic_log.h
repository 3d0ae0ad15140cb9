// The traffic logs of -l: "i.log" holds every byte read from the line,
// "o.log" every byte sent, raw, through buffered streams. A log that
// cannot be written (a full disk, an I/O error) is said once on standard
// error, naming it; the download goes on without it, and closing the log
// at the end says that it is incomplete.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr const char* kRxLogName = "i.log";
inline constexpr const char* kTxLogName = "o.log";

// After "Cannot open logfiles" for `name`, failed with `error`: where it
// may not be written (the folder, or a log already there), says which
// folder -l writes into.
void say_log_folder(const char* name, int error);
// Writes `byte` to `log` (nothing when it is null or has failed before).
void log_byte(FILE* log, const char* name, uint8_t byte);
// Writes out what `*log` still holds and closes it; `*log` is null
// afterwards. False, after saying so, when the log does not hold every
// byte it was given.
bool close_log(FILE** log, const char* name);
