/*
 * Gives the record its starting values by position, so their order must match TargetInfo's fields.
 */
#include "record/target_info.h"

TargetInfo target_info = {
    "com1",
    kStandingReplyTimeout,
    0,
    nullptr,
    nullptr,
    "UNKNOWN TARGET - Cannot determine name",
    "Orvanta",
    0,
    19200,
    19200,
    "Unknown chip manufacturer",
    "Unknown chip type",
    128 * 1024,
    256 * 1024,
    32 * 1024,
};

