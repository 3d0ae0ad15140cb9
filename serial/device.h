// The one device object and the driver descriptor behind it.
#pragma once

#include <cstdint>

struct TargetInfo;
struct Driver;

struct Device {
  int16_t unit;        // COM number while open, 0 while closed
  Driver* driver;
  TargetInfo* target;
};

// The driver's operation slots, in their fixed order. Callers call the
// operations by name; the table describes the driver, nothing dispatches
// through it.
struct Driver {
  const char* name;  // "comN": the names the driver accepts
  int (*open)(Device*, const char*);
  void (*close)(Device*);
  int (*getc)(Device*, int16_t);
  int (*write)(Device*, const char*, int16_t);
  int (*slot5)(void*);
  int (*flush)(Device*);
  int (*slot7)(void*);
  void (*slot8)(void*);
  int (*slot9)(void*);
  int (*slot10)(void*, void*);
  void (*slot11)(void*, void*);
  int (*slot12)(void*, void*, void*);
  int32_t (*set_baud)(Device*, int32_t);
};

extern Driver com_driver;
extern Device device;
