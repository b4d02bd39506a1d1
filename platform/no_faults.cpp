// The tools as shipped: the layer without the fault countdown, whose build
// (fault_countdown.cpp) defines these instead.
#include "platform/platform.h"

void PlatFaultLog(const char*) {}
