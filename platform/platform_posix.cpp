// POSIX implementation of the operating-system layer: the files, the
// image's mapping and its pages, the read views, the worker threads.  The
// list commands' files and the console are in posix_lists.cpp.
#include "platform/platform.h"
#include "platform/read_views.h"
#include "platform/page_makers.h"
#include "platform/worker_pool.h"
#include "platform/posix_layer.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mapped view, for the fault handler.
unsigned char* g_viewBase = nullptr;
uint32_t g_viewSize = 0;
void (*g_reportViewFault)() = nullptr;
struct sigaction g_previousBusAction;
bool g_busActionSet = false;

// The read-only views whose lost pages end the process, and how.
ReadView g_readViews[kPlatMaxReadViews];
std::atomic<bool> g_readFaultSeen{false};

// Writes zeros over [0, size) where the filesystem cannot reserve space
// itself, so that every block of the image is on disk before it is mapped.
bool WriteZeros(int fd, uint32_t size) {
    static const char zeros[1 << 16] = {};
    off_t offset = 0;
    while (offset < static_cast<off_t>(size)) {
        size_t chunk = sizeof zeros;
        if (static_cast<off_t>(chunk) > static_cast<off_t>(size) - offset)
            chunk = static_cast<size_t>(static_cast<off_t>(size) - offset);
        ssize_t written = pwrite(fd, zeros, chunk, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        offset += written;
    }
    return true;
}

void OnBusError(int signal, siginfo_t* info, void*) {
    uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (const ReadView* view = ReadViewHolding(g_readViews, at)) {
        // Only calls that are safe in a signal handler, and one report
        // however many threads meet the lost pages.
        if (!g_readFaultSeen.exchange(true)) {
            size_t length = std::strlen(view->text);
            ssize_t written = write(STDERR_FILENO, view->text, length);
            (void)written;
            _exit(view->status);
        }
        for (;;) pause();
    }
    uintptr_t base = reinterpret_cast<uintptr_t>(g_viewBase);
    if (g_reportViewFault && g_viewBase && at >= base && at - base < g_viewSize) g_reportViewFault();
    // Not the view: the fault repeats on return and meets what would have
    // met it without this handler.
    sigaction(signal, &g_previousBusAction, nullptr);
}

#ifdef VAQ_FAULT_INJECTION
const char* g_createdName = nullptr;
#endif

}  // namespace

bool PlatOpenRead(const char* name, PlatFile* file) {
#ifdef VAQ_FAULT_INJECTION
    FaultBeforeOpen(name);
    // Another program's cut of the database file, as `: > VAQDIC.DIC` makes it.
    if (FaultCutDatabaseNow() && g_createdName && truncate(g_createdName, 0) != 0) {
        // The test that asked for the cut sees that it was not made.
    }
#endif
    VAQ_FAULT_POINT("PlatOpenRead");
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = -1;
    struct stat st;
    if (!OpenAndStat(name, O_NONBLOCK, &fd, &st)) return false;
    if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return CloseAndFail(fd, errno);
#ifdef VAQ_FAULT_INJECTION
    FaultNoteReadHandle(fd);
#endif
    *file = fd;
    return true;
}

bool PlatFileSize(PlatFile file, uint64_t* size) {
    VAQ_FAULT_POINT("PlatFileSize");
    struct stat st;
    if (fstat(Fd(file), &st) != 0) return Fail(errno);
    *size = static_cast<uint64_t>(st.st_size);
    return true;
}

bool PlatIsRegularFile(PlatFile file) {
    struct stat st;
    return fstat(Fd(file), &st) == 0 && S_ISREG(st.st_mode);
}

bool PlatRead(PlatFile file, void* buffer, uint32_t want, uint32_t* got) {
    VAQ_FAULT_POINT("PlatRead");
    for (;;) {
        ssize_t n = read(Fd(file), buffer, want);
        if (n >= 0) {
            *got = static_cast<uint32_t>(n);
            return true;
        }
        if (errno != EINTR) return Fail(errno);
    }
}

bool PlatReadAt(PlatFile file, void* buffer, uint32_t want, uint64_t offset, uint32_t* got) {
    VAQ_FAULT_POINT("PlatReadAt");
    for (;;) {
        ssize_t n = pread(Fd(file), buffer, want, static_cast<off_t>(offset));
        if (n >= 0) {
            *got = static_cast<uint32_t>(n);
            return true;
        }
        if (errno != EINTR) return Fail(errno);
    }
}

uint32_t PlatProcessorsAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 1 ? static_cast<uint32_t>(count) : 1;
}

void* PlatAllocateFresh(uint64_t size) {
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) {
        Fail(size == 0 ? EINVAL : ENOMEM);
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    (void)madvise(base, static_cast<size_t>(size), MADV_HUGEPAGE);  // a hint only
#endif
    return base;
}

void PlatFreeFresh(void* base, uint64_t size) {
    if (base) munmap(base, static_cast<size_t>(size));
}

bool PlatClose(PlatFile file) {
#ifdef VAQ_FAULT_INJECTION
    // A read handle fails to close like any other, but the log tells it
    // apart: the build ignores that failure.
    VAQ_FAULT_POINT(FaultIsReadHandle(file) ? "PlatClose(read)" : "PlatClose");
#endif
    if (close(Fd(file)) != 0) return Fail(errno);
    return true;
}

bool PlatCreateNew(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatCreateNew");
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno);
#ifdef VAQ_FAULT_INJECTION
    g_createdName = name;
#endif
    *file = fd;
    return true;
}

bool PlatErrorIsFileExists(uint32_t code) { return code == EEXIST; }

bool PlatErrorIsBrokenPipe(uint32_t code) { return code == EPIPE; }

bool PlatCreateMapping(PlatFile file, uint32_t size, PlatMapping* mapping) {
    VAQ_FAULT_POINT("PlatCreateMapping");
    int fd = Fd(file);
    int code = posix_fallocate(fd, 0, static_cast<off_t>(size));
    if (code == EOPNOTSUPP || code == ENOSYS) code = WriteZeros(fd, size) ? 0 : errno;
    if (code != 0) {
        // A failed mapping leaves the new file empty, whatever was reserved.
        if (ftruncate(fd, 0) != 0) {
            // The reservation error is the one to report.
        }
        return Fail(code);
    }
    *mapping = file;
    return true;
}

void* PlatMapView(PlatMapping mapping, uint32_t size) {
#ifdef VAQ_FAULT_INJECTION
    if (FaultInjected("PlatMapView")) {
        Fail(static_cast<int>(FaultCode(EIO)));
        return nullptr;
    }
#endif
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(mapping), 0);
    if (base == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // Where the file system keeps large folios, the image's pages are then
    // made 2 MiB at a time: the page makers do a quarter less work for the
    // same zeroed pages, and the unmap less too.  A kernel that cannot
    // ignores it.
    (void)madvise(base, size, MADV_HUGEPAGE);
#endif
    g_viewBase = static_cast<unsigned char*>(base);
    g_viewSize = size;
    return base;
}

bool PlatUnmapView(void* base, uint32_t size) {
    VAQ_FAULT_POINT("PlatUnmapView");
    if (munmap(base, size) != 0) return Fail(errno);
    g_viewBase = nullptr;
    g_viewSize = 0;
    return true;
}

namespace {

void CatchBusErrors() {
    if (g_busActionSet) return;
    g_busActionSet = true;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previousBusAction);
}

}  // namespace

void PlatCatchViewFaults(void (*report)()) {
    g_reportViewFault = report;
    CatchBusErrors();
}

void PlatEndOnReadFault(const void* base, uint64_t size, const char* text, int status) {
    TakeReadView(g_readViews, base, size, text, status);
    CatchBusErrors();
#ifdef VAQ_FAULT_INJECTION
    // Another program's cut of the file under the view.
    bool firstView = false;
    if (const char* name = FaultMappedFileToCut(&firstView); name && truncate(name, 0) != 0) {
        // The test that asked for the cut sees that it was not made.
    }
#endif
}

namespace {

// The build writes nearly every page of the image: making them writable
// ahead of it, a chunk at a time in one call each, costs less than a fault
// on each page, and on other processors it costs the build nothing.
PageWork g_pageWork;
pthread_t g_pageMakers[kMaxPageMakers];
uint32_t g_pageMakersStarted = 0;

bool MakePages(unsigned char* at, uint32_t length) {
#ifdef MADV_POPULATE_WRITE
    return madvise(at, length, MADV_POPULATE_WRITE) == 0;
#else
    (void)at;
    (void)length;
    return false;
#endif
}

void* PageMakerThread(void*) {
    RunPageMaker(&g_pageWork, MakePages);
    return nullptr;
}

uint32_t FreeProcessors() { return PlatProcessorsAvailable() - 1; }

}  // namespace

void PlatStartPageMakers(void* base, uint32_t size) {
    StartPageWork(&g_pageWork, base, size);
    uint32_t want = PageMakersFor(size, FreeProcessors());
    // The makers take no signal: each goes to the thread that builds.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (g_pageMakersStarted = 0; g_pageMakersStarted < want; ++g_pageMakersStarted) {
        g_pageWork.running.fetch_add(1);
        if (pthread_create(&g_pageMakers[g_pageMakersStarted], nullptr, PageMakerThread, nullptr) != 0) {
            g_pageWork.running.fetch_sub(1);
            break;
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (g_pageMakersStarted == 0) (void)MakePages(g_pageWork.base, size);
#ifdef VAQ_FAULT_INJECTION
    // Another program's cut while the makers are at work.
    if (FaultCutDatabaseAsPagesAreMade() && g_createdName && truncate(g_createdName, 0) != 0) {
        // The test that asked for the cut sees that it was not made.
    }
#endif
}

void PlatStopPageMakers() {
    if (g_pageMakersStarted == 0) return;
    g_pageWork.stop.store(true);
    for (uint32_t i = 0; i < g_pageMakersStarted; ++i) pthread_join(g_pageMakers[i], nullptr);
    g_pageMakersStarted = 0;
}

uint32_t PlatPageMakersRunning() { return g_pageWork.running.load(std::memory_order_acquire); }

namespace {

pthread_t g_workerThreads[kMaxWorkers];

void* WorkerThread(void*) {
    RunWorker(&g_workers);
    return nullptr;
}

}  // namespace

uint32_t PlatStartWorkers(uint32_t wanted) {
    PlatStopWorkers();
    StartWorkerPool(&g_workers);
    wanted = WorkersFor(wanted, FreeProcessors());
    // The workers take no signal: each goes to the thread that builds.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    while (g_workers.workers < wanted) {
        g_workers.running.fetch_add(1);
        if (pthread_create(&g_workerThreads[g_workers.workers], nullptr, WorkerThread, nullptr) != 0) {
            g_workers.running.fetch_sub(1);
            break;
        }
        ++g_workers.workers;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return g_workers.workers;
}

void PlatStopWorkers() {
    if (g_workers.workers == 0) return;
    TellWorkersToStop(&g_workers);
    for (uint32_t i = 0; i < g_workers.workers; ++i) pthread_join(g_workerThreads[i], nullptr);
    g_workers.workers = 0;
}

bool PlatCloseMapping(PlatMapping) {
    VAQ_FAULT_POINT("PlatCloseMapping");
    return true;
}

bool PlatSetFilePosition(PlatFile file, uint32_t position) {
    VAQ_FAULT_POINT("PlatSetFilePosition");
    if (lseek(Fd(file), static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
    return true;
}

bool PlatSetEndOfFile(PlatFile file) {
    VAQ_FAULT_POINT("PlatSetEndOfFile");
    off_t position = lseek(Fd(file), 0, SEEK_CUR);
    if (position < 0) return Fail(errno);
    if (ftruncate(Fd(file), position) != 0) return Fail(errno);
    return true;
}

uint32_t PlatLastError() { return g_platLastError; }

const char* PlatErrorText(uint32_t code) {
    // strerror_r into a buffer of the thread's own: the C library may be
    // asked for texts from many threads at once.
    static thread_local char text[256];
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
    return strerror_r(static_cast<int>(code), text, sizeof text);
#else
    return strerror_r(static_cast<int>(code), text, sizeof text) == 0 ? text : nullptr;
#endif
}

bool PlatIsConsole(int stream) { return isatty(stream) == 1; }

const void* PlatMapRead(PlatFile file, uint64_t size, bool sequential) {
#ifdef VAQ_FAULT_INJECTION
    if (FaultInjected("PlatMapRead")) {
        Fail(static_cast<int>(FaultCode(EIO)));
        return nullptr;
    }
#endif
    if (size == 0 || size > static_cast<uint64_t>(SIZE_MAX)) {
        Fail(size == 0 ? EINVAL : EFBIG);
        return nullptr;
    }
    void* base = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, Fd(file), 0);
    if (base == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
    // Only hints: a lookup touches a few pages anywhere in the file, a check
    // reads it all from start to end.
    (void)madvise(base, static_cast<size_t>(size), sequential ? MADV_SEQUENTIAL : MADV_RANDOM);
#ifdef MADV_HUGEPAGE
    // Large pages where the kernel keeps the file in them: a lookup that
    // touches a page anywhere then seldom misses the address cache.
    (void)madvise(base, static_cast<size_t>(size), MADV_HUGEPAGE);
#endif
    return base;
}

bool PlatUnmapRead(const void* base, uint64_t size) {
    VAQ_FAULT_POINT("PlatUnmapRead");
    if (munmap(const_cast<void*>(base), static_cast<size_t>(size)) != 0) return Fail(errno);
    LetGoOfReadView(g_readViews, base);
    return true;
}
