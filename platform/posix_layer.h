// What the two files of the POSIX layer share: the code of the last failed
// call, the failure that records it, and the fault points of the test
// build.  Only platform_posix.cpp and posix_lists.cpp include this.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/platform.h"

#ifdef VAQ_FAULT_INJECTION
#include "platform/fault_countdown.h"
#endif

inline uint32_t g_platLastError = 0;

inline bool Fail(int code) {
    g_platLastError = static_cast<uint32_t>(code);
    return false;
}

inline int Fd(PlatFile file) { return static_cast<int>(file); }

#ifdef VAQ_FAULT_INJECTION
#define VAQ_FAULT_POINT(call) \
    if (FaultInjected(call)) return Fail(static_cast<int>(FaultCode(EIO)))
#else
#define VAQ_FAULT_POINT(call)
#endif
