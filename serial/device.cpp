#include "serial/device.h"

#include "record/target_info.h"
#include "serial/baud_rate.h"
#include "serial/com_port.h"

namespace {

// Slots the driver does not fill: they take their arguments and do nothing.
int no_op_int1(void*) { return 0; }
void no_op_void1(void*) {}
int no_op_int2(void*, void*) { return 0; }
void no_op_void2(void*, void*) {}
int no_op_int3(void*, void*, void*) { return 0; }

}  // namespace

Driver com_driver = {
    "comN",       com_open,    com_close,   com_getc,    com_write,
    no_op_int1,   com_flush,   no_op_int1,  no_op_void1, no_op_int1,
    no_op_int2,   no_op_void2, no_op_int3,  com_set_baud,
};

Device device = {0, &com_driver, &target_info};
