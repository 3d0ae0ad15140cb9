/*
 * Lists boards by exact name, as strcmp compares them, case included.
 */
#include "protocol/known_targets.h"

const KnownTarget known_targets[] = {
    {"pewit16", 19200, 19200},
    {"tarvo11", 19200, 115200},
    {"tarvo44", 19200, 38400},
    {nullptr, 0, 0},
};
