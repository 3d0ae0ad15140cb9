// The run's event stream as VANTREL_EVENTS named it: a path or fd:N.
#pragma once

struct EventStream {
  const char* name = nullptr;  // null: none asked for
  int fd = -1;                 // -1: not open, or given up after a failure
  bool broken = false;         // could not be opened, or a write failed
};
