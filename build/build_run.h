// The run from start to end.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Opens name for reading, takes its whole size and closes it again.  Ends
// the run on a failure or on a size that 32-bit offsets cannot describe.
uint64_t MeasureInput(const char* name);

// Runs the whole build and ends the process; never returns.
[[noreturn]] void RunBuild();
