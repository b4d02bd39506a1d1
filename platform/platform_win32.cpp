// Win32 implementation of the operating-system layer: the files, the
// image's mapping and its pages, the read views, the worker threads.  The
// list commands' files and the console are in win32_lists.cpp.
#include "platform/platform.h"
#include "platform/read_views.h"
#include "platform/page_makers.h"
#include "platform/worker_pool.h"

#include <cstdint>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32_layer.h"

namespace {



// The mapped view, for the fault handler.
unsigned char* g_viewBase = nullptr;
uint32_t g_viewSize = 0;
void (*g_reportViewFault)() = nullptr;

// The read-only views whose lost pages end the process, and how.
ReadView g_readViews[kPlatMaxReadViews];
LONG g_readFaultSeen = 0;

// An in-page error on the view: the file under it can no longer be read or
// written.  Any other exception goes on to the next handler.
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR && record->NumberParameters >= 2 &&
        g_reportViewFault && g_viewBase) {
        uintptr_t at = record->ExceptionInformation[1];
        uintptr_t base = reinterpret_cast<uintptr_t>(g_viewBase);
        if (at >= base && at - base < g_viewSize) g_reportViewFault();
    }
    if (record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR && record->NumberParameters >= 2) {
        uintptr_t at = record->ExceptionInformation[1];
        if (const ReadView* view = ReadViewHolding(g_readViews, at)) {
            // One report however many threads meet the lost pages.
            if (InterlockedExchange(&g_readFaultSeen, 1) == 0) {
                DWORD written = 0;
                WriteFile(GetStdHandle(STD_ERROR_HANDLE), view->text, static_cast<DWORD>(std::strlen(view->text)),
                          &written, nullptr);
            }
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(view->status));
        }
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

#ifdef VAQ_FAULT_INJECTION

// The database file is open without sharing, so no program can cut it; the
// in-page error that a cut would make is raised instead, on the view.
void RaiseCutFault() {
    ULONG_PTR info[3] = {1, reinterpret_cast<ULONG_PTR>(g_viewBase), 0xC000009C};
    RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
}
#endif

}  // namespace

bool PlatOpenRead(const char* name, PlatFile* file) {
#ifdef VAQ_FAULT_INJECTION
    FaultBeforeOpen(name);
    // What another program's cut of the database file would make.
    if (FaultCutDatabaseNow() && g_viewBase) RaiseCutFault();
#endif
    VAQ_FAULT_POINT("PlatOpenRead");
    // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused here.
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
#ifdef VAQ_FAULT_INJECTION
    FaultNoteReadHandle(reinterpret_cast<intptr_t>(h));
#endif
    *file = reinterpret_cast<intptr_t>(h);
    return true;
}

bool PlatFileSize(PlatFile file, uint64_t* size) {
    VAQ_FAULT_POINT("PlatFileSize");
    // The low part is all ones for a failure, or for a size that happens to
    // end so; only the error code tells them apart.
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(H(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Fail();
    *size = static_cast<uint64_t>(high) << 32 | low;
    return true;
}

bool PlatIsRegularFile(PlatFile file) { return GetFileType(H(file)) == FILE_TYPE_DISK; }

bool PlatRead(PlatFile file, void* buffer, uint32_t want, uint32_t* got) {
    VAQ_FAULT_POINT("PlatRead");
    DWORD n = 0;
    if (!ReadFile(H(file), buffer, want, &n, nullptr)) {
        // A pipe whose writer has gone is at its end, as on POSIX.
        if (GetLastError() == ERROR_BROKEN_PIPE) {
            *got = 0;
            return true;
        }
        return Fail();
    }
    *got = n;
    return true;
}

bool PlatReadAt(PlatFile file, void* buffer, uint32_t want, uint64_t offset, uint32_t* got) {
    VAQ_FAULT_POINT("PlatReadAt");
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(H(file), buffer, want, &n, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) {
            *got = 0;
            return true;
        }
        return Fail();
    }
    *got = n;
    return true;
}

uint32_t PlatProcessorsAvailable() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 1;
    uint32_t count = 0;
    for (; process; process &= process - 1) ++count;
    return count > 1 ? count : 1;
}

void* PlatAllocateFresh(uint64_t size) {
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* base = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!base) Fail();
    return base;
}

void PlatFreeFresh(void* base, uint64_t) {
    if (base) VirtualFree(base, 0, MEM_RELEASE);
}

bool PlatClose(PlatFile file) {
#ifdef VAQ_FAULT_INJECTION
    VAQ_FAULT_POINT(FaultIsReadHandle(file) ? "PlatClose(read)" : "PlatClose");
#endif
    if (!CloseHandle(H(file))) return Fail();
    return true;
}

bool PlatCreateNew(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatCreateNew");
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    *file = reinterpret_cast<intptr_t>(h);
    return true;
}

bool PlatErrorIsBrokenPipe(uint32_t code) {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
}

bool PlatErrorIsFileExists(uint32_t code) {
    return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool PlatCreateMapping(PlatFile file, uint32_t size, PlatMapping* mapping) {
    VAQ_FAULT_POINT("PlatCreateMapping");
    // The file grows to size bytes, all zero, with its space taken from the
    // disk here: a full disk fails now, not later on a page of the image.
    HANDLE map = CreateFileMappingA(H(file), nullptr, PAGE_READWRITE, 0, size, nullptr);
    if (!map) return Fail();
    *mapping = reinterpret_cast<intptr_t>(map);
    return true;
}

void* PlatMapView(PlatMapping mapping, uint32_t size) {
#ifdef VAQ_FAULT_INJECTION
    if (FaultInjected("PlatMapView")) {
        Fail(FaultCode(ERROR_IO_DEVICE));
        return nullptr;
    }
#endif
    void* base = MapViewOfFile(H(mapping), FILE_MAP_WRITE, 0, 0, size);
    if (!base) {
        Fail();
        return nullptr;
    }
    g_viewBase = static_cast<unsigned char*>(base);
    g_viewSize = size;
    return base;
}

bool PlatUnmapView(void* base, uint32_t) {
    VAQ_FAULT_POINT("PlatUnmapView");
    if (!UnmapViewOfFile(base)) return Fail();
    g_viewBase = nullptr;
    g_viewSize = 0;
    return true;
}

namespace {

void CatchInPageErrors() {
    static PVOID handler = AddVectoredExceptionHandler(1, OnException);
    (void)handler;
}

}  // namespace

void PlatCatchViewFaults(void (*report)()) {
    g_reportViewFault = report;
    CatchInPageErrors();
}

namespace {

// The build writes nearly every page of the image: having the system bring
// them in ahead of it, a chunk at a time, spares the build a fault on each,
// and on other processors it costs the build nothing.
PageWork g_pageWork;
HANDLE g_pageMakers[kMaxPageMakers];
uint32_t g_pageMakersStarted = 0;

// PrefetchVirtualMemory came with Windows 8: found at run time, so that the
// tool still starts where it is missing, and makes no pages there.
using PrefetchFunction = BOOL(WINAPI*)(HANDLE, ULONG_PTR, PWIN32_MEMORY_RANGE_ENTRY, ULONG);
PrefetchFunction g_prefetch = nullptr;

bool MakePages(unsigned char* at, uint32_t length) {
    WIN32_MEMORY_RANGE_ENTRY range = {at, length};
    return g_prefetch && g_prefetch(GetCurrentProcess(), 1, &range, 0);
}

DWORD WINAPI PageMakerThread(void*) {
    RunPageMaker(&g_pageWork, MakePages);
    return 0;
}

uint32_t FreeProcessors() { return PlatProcessorsAvailable() - 1; }

void StartPageMakers(void* base, uint32_t size) {
    StartPageWork(&g_pageWork, base, size);
    if (HMODULE kernel = GetModuleHandleA("kernel32.dll"))
        g_prefetch = reinterpret_cast<PrefetchFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "PrefetchVirtualMemory")));
    if (!g_prefetch) return;
    uint32_t want = PageMakersFor(size, FreeProcessors());
    for (g_pageMakersStarted = 0; g_pageMakersStarted < want; ++g_pageMakersStarted) {
        g_pageWork.running.fetch_add(1);
        HANDLE thread = CreateThread(nullptr, 0, PageMakerThread, nullptr, 0, nullptr);
        if (!thread) {
            g_pageWork.running.fetch_sub(1);
            break;
        }
        g_pageMakers[g_pageMakersStarted] = thread;
    }
    if (g_pageMakersStarted == 0) (void)MakePages(g_pageWork.base, size);
}

}  // namespace

void PlatStartPageMakers(void* base, uint32_t size) {
    StartPageMakers(base, size);
#ifdef VAQ_FAULT_INJECTION
    // What another program's cut would make while the makers are at work.
    if (FaultCutDatabaseAsPagesAreMade() && g_viewBase) RaiseCutFault();
#endif
}

void PlatStopPageMakers() {
    if (g_pageMakersStarted == 0) return;
    g_pageWork.stop.store(true);
    WaitForMultipleObjects(g_pageMakersStarted, g_pageMakers, TRUE, INFINITE);
    for (uint32_t i = 0; i < g_pageMakersStarted; ++i) CloseHandle(g_pageMakers[i]);
    g_pageMakersStarted = 0;
}

uint32_t PlatPageMakersRunning() { return g_pageWork.running.load(std::memory_order_acquire); }

namespace {

HANDLE g_workerThreads[kMaxWorkers];

DWORD WINAPI WorkerThread(void*) {
    RunWorker(&g_workers);
    return 0;
}

}  // namespace

uint32_t PlatStartWorkers(uint32_t wanted) {
    PlatStopWorkers();
    StartWorkerPool(&g_workers);
    wanted = WorkersFor(wanted, FreeProcessors());
    while (g_workers.workers < wanted) {
        g_workers.running.fetch_add(1);
        HANDLE thread = CreateThread(nullptr, 0, WorkerThread, nullptr, 0, nullptr);
        if (!thread) {
            g_workers.running.fetch_sub(1);
            break;
        }
        g_workerThreads[g_workers.workers++] = thread;
    }
    return g_workers.workers;
}

void PlatStopWorkers() {
    if (g_workers.workers == 0) return;
    TellWorkersToStop(&g_workers);
    WaitForMultipleObjects(g_workers.workers, g_workerThreads, TRUE, INFINITE);
    for (uint32_t i = 0; i < g_workers.workers; ++i) CloseHandle(g_workerThreads[i]);
    g_workers.workers = 0;
}

bool PlatCloseMapping(PlatMapping mapping) {
    VAQ_FAULT_POINT("PlatCloseMapping");
    if (!CloseHandle(H(mapping))) return Fail();
    return true;
}

bool PlatSetFilePosition(PlatFile file, uint32_t position) {
    VAQ_FAULT_POINT("PlatSetFilePosition");
    // With the high part given, positions from 2 GiB up are not taken for
    // negative ones.  All ones is a failure only with an error code.
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(H(file), static_cast<LONG>(position), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return Fail();
    return true;
}

bool PlatSetEndOfFile(PlatFile file) {
    VAQ_FAULT_POINT("PlatSetEndOfFile");
    if (!SetEndOfFile(H(file))) return Fail();
    return true;
}

uint32_t PlatLastError() { return g_platLastError; }

const char* PlatErrorText(uint32_t code) {
    // One buffer a thread, as strerror keeps one: the caller asks for a text
    // and goes on, so nothing may be allocated per call, and the C library
    // may be asked from many threads at once.  The system's texts are far
    // shorter than the buffer; a longer one is reported as no text.
    static thread_local char text[4096];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
    return n ? text : nullptr;
}

bool PlatIsConsole(int stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &mode) != 0;
}

const void* PlatMapRead(PlatFile file, uint64_t size, bool) {
#ifdef VAQ_FAULT_INJECTION
    if (FaultInjected("PlatMapRead")) {
        Fail(FaultCode(ERROR_IO_DEVICE));
        return nullptr;
    }
#endif
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) {
        g_platLastError = size == 0 ? ERROR_INVALID_PARAMETER : ERROR_FILE_TOO_LARGE;
        return nullptr;
    }
    HANDLE map = CreateFileMappingA(H(file), nullptr, PAGE_READONLY, static_cast<DWORD>(size >> 32),
                                    static_cast<DWORD>(size), nullptr);
    if (!map) {
        Fail();
        return nullptr;
    }
    const void* base = MapViewOfFile(map, FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
    if (!base) Fail();
    // The view holds the mapping open by itself.
    CloseHandle(map);
    return base;
}

void PlatEndOnReadFault(const void* base, uint64_t size, const char* text, int status) {
    [[maybe_unused]] const ReadView* slot = TakeReadView(g_readViews, base, size, text, status);
    CatchInPageErrors();
#ifdef VAQ_FAULT_INJECTION
    // The file is open without write sharing, so no program can cut it
    // here; the fault that a cut would make is raised instead, on the view.
    bool firstView = false;
    if (FaultMappedFileToCut(&firstView)) {
        ULONG_PTR info[3] = {0, static_cast<ULONG_PTR>(firstView ? g_readViews[0].base : slot->base), 0xC000009C};
        RaiseException(EXCEPTION_IN_PAGE_ERROR, 0, 3, info);
    }
#endif
}

bool PlatUnmapRead(const void* base, uint64_t) {
    VAQ_FAULT_POINT("PlatUnmapRead");
    if (!UnmapViewOfFile(base)) return Fail();
    LetGoOfReadView(g_readViews, base);
    return true;
}

uint32_t PlatAnsiCodePage() { return GetACP(); }
