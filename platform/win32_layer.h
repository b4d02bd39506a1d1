// What the two files of the Win32 layer share: the code of the last failed
// call and the failures that record it, handles, file names as the system
// takes them, and the fault points of the test build.  Only
// platform_win32.cpp and win32_lists.cpp include this.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <windows.h>

#include "platform/platform.h"

#ifdef VAQ_FAULT_INJECTION
#include "platform/fault_countdown.h"
#endif

// Per thread, as errno and GetLastError() are: the C library calls the
// layer from any number of threads at once.
inline thread_local uint32_t g_platLastError = 0;

inline bool Fail() {
    g_platLastError = GetLastError();
    return false;
}

inline bool Fail(DWORD code) {
    g_platLastError = code;
    return false;
}

inline HANDLE H(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// A file name as the system takes it, UTF-16, from the UTF-8 that the
// layer's callers hold (vaqdic takes its arguments from the UTF-16 command
// line; the builder's names are ASCII).  Bytes that are no UTF-8 are taken
// in the ANSI code page, as the system's own A functions would.
inline std::wstring Wide(const char* name) {
    int n = static_cast<int>(std::strlen(name));
    UINT page = CP_UTF8;
    int wide = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, name, n, nullptr, 0);
    if (wide <= 0 && n > 0) {
        page = CP_ACP;
        wide = MultiByteToWideChar(page, 0, name, n, nullptr, 0);
    }
    std::wstring out(static_cast<size_t>(wide > 0 ? wide : 0), L'\0');
    if (wide > 0) MultiByteToWideChar(page, page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0, name, n, out.data(), wide);
    return out;
}

#ifdef VAQ_FAULT_INJECTION
#define VAQ_FAULT_POINT(call) \
    if (FaultInjected(call)) return Fail(FaultCode(ERROR_IO_DEVICE))
#else
#define VAQ_FAULT_POINT(call)
#endif
