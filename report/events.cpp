#include "report/events.h"

// Stand-ins until the stream is written.
void events_open() {}
bool events_wanted() { return false; }
void event_start(const char*, bool) {}
void event_target(const TargetInfo*) {}
void event_file(const char*, uint32_t, int32_t, const uint8_t*) {}
void event_switch(int32_t, bool) {}
void event_block(const BlockReport&, const BlockTimes&) {}
void event_retry(uint32_t, int32_t, RunError, int, int) {}
void event_resume(uint32_t, int32_t) {}
void event_end(int) {}
