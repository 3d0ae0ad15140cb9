#include "serial/port_table.h"

const PortEntry port_table[5] = {
    {0, 0, 0},
    {0x3F8, 0x0C, 0x10},  // COM1, IRQ 4
    {0x2F8, 0x0B, 0x08},  // COM2, IRQ 3
    {0x3E8, 0x0C, 0x10},  // COM3, IRQ 4
    {0x2E8, 0x0B, 0x08},  // COM4, IRQ 3
};
