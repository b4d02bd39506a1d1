// What the fuzz targets of the builder's code share: the exit seam, which turns the end of a run
// into a jump back to the target, and standard input at its end.
#pragma once

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "vaqbuild/run_end.h"

inline std::jmp_buf g_runEnded;

// The build's code holds nothing that needs destroying, so a jump out of it
// loses nothing but what the target then releases itself.
[[noreturn]] inline void JumpOutOfRun() { std::longjmp(g_runEnded, 1); }

// The finish prompt reads standard input: at its end, it never waits.  The
// build's own messages are silenced by running the targets with
// -close_fd_mask=3, which keeps libFuzzer's output.
inline void StandardInputAtEnd() {
    if (!std::freopen("/dev/null", "r", stdin)) std::abort();
}
