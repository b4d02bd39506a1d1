// What the two files of the POSIX layer share: the code of the last failed
// call, the failure that records it, and the fault points of the test
// build.  Only platform_posix.cpp and posix_lists.cpp include this.
#pragma once

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

#ifdef VAQ_FAULT_INJECTION
#include "platform/fault_countdown.h"
#endif

// Per thread, as errno and GetLastError() are: the C library calls the
// layer from any number of threads at once.
inline thread_local uint32_t g_platLastError = 0;

inline bool Fail(int code) {
    g_platLastError = static_cast<uint32_t>(code);
    return false;
}

inline int Fd(PlatFile file) { return static_cast<int>(file); }

// The end of an open that is refused after the file was opened: the
// descriptor closed, the reason kept.
inline bool CloseAndFail(int fd, int code) {
    close(fd);
    return Fail(code);
}

// Opens name for reading with the extra flags and takes its status, which
// decides whether the caller can use what it opened.
inline bool OpenAndStat(const char* name, int flags, int* fd, struct stat* st) {
    *fd = open(name, O_RDONLY | O_CLOEXEC | flags);
    if (*fd < 0) return Fail(errno);
    if (fstat(*fd, st) != 0) return CloseAndFail(*fd, errno);
    return true;
}

#ifdef VAQ_FAULT_INJECTION
#define VAQ_FAULT_POINT(call) \
    if (FaultInjected(call)) return Fail(static_cast<int>(FaultCode(EIO)))
#else
#define VAQ_FAULT_POINT(call)
#endif
