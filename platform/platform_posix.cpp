// POSIX implementation of the operating-system layer.
#include "platform/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

uint32_t g_lastError = 0;

bool Fail(int code) {
    g_lastError = static_cast<uint32_t>(code);
    return false;
}

#ifdef VAQ_FAULT_INJECTION
// The test build's countdown: with VAQ_FAULT_AT=N the Nth fallible call of
// this layer fails with the code VAQ_FAULT_CODE (EIO by default) and is
// named in the file VAQ_FAULT_LOG, which at the exit also gets the number of
// calls made.  VAQ_REPLACE_AT=N with VAQ_REPLACE_WITH=PATH copies PATH over
// the file that the Nth open for reading is about to open, so that a test
// can change an input between its measuring and its passes.
struct FaultState {
    bool ready = false;
    long at = -1;
    int code = EIO;
    long calls = 0;
    long opens = 0;
    long replaceAt = -1;
    const char* replaceWith = nullptr;
    const char* log = nullptr;
    int readFiles[16] = {};
    int readFileCount = 0;
};
FaultState g_fault;

void LogFault(const char* text) {
    if (!g_fault.log) return;
    int fd = open(g_fault.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t ignored = write(fd, text, strlen(text));
    (void)ignored;
    close(fd);
}

void LogCallCount() {
    char line[64];
    snprintf(line, sizeof line, "calls %ld\n", g_fault.calls);
    LogFault(line);
}

void StartFaults() {
    if (g_fault.ready) return;
    g_fault.ready = true;
    if (const char* at = getenv("VAQ_FAULT_AT")) g_fault.at = strtol(at, nullptr, 10);
    if (const char* code = getenv("VAQ_FAULT_CODE")) g_fault.code = static_cast<int>(strtol(code, nullptr, 10));
    if (const char* at = getenv("VAQ_REPLACE_AT")) g_fault.replaceAt = strtol(at, nullptr, 10);
    g_fault.replaceWith = getenv("VAQ_REPLACE_WITH");
    g_fault.log = getenv("VAQ_FAULT_LOG");
    atexit(LogCallCount);
}

bool IsReadFile(int fd) {
    for (int i = 0; i < g_fault.readFileCount; ++i)
        if (g_fault.readFiles[i] == fd) return true;
    return false;
}

// Whether this call is the one to fail; call names the call in the log.
bool InjectFault(const char* call) {
    StartFaults();
    if (++g_fault.calls != g_fault.at) return false;
    char line[96];
    snprintf(line, sizeof line, "fault %ld %s\n", g_fault.calls, call);
    LogFault(line);
    return true;
}

void ReplaceBeforeOpen(const char* name) {
    StartFaults();
    if (++g_fault.opens != g_fault.replaceAt || !g_fault.replaceWith) return;
    int from = open(g_fault.replaceWith, O_RDONLY | O_CLOEXEC);
    int to = open(name, O_WRONLY | O_TRUNC | O_CLOEXEC);
    char buffer[1 << 16];
    for (ssize_t n; from >= 0 && to >= 0 && (n = read(from, buffer, sizeof buffer)) > 0;)
        if (write(to, buffer, static_cast<size_t>(n)) != n) break;
    if (from >= 0) close(from);
    if (to >= 0) close(to);
}

#define VAQ_FAULT_POINT(call) \
    if (InjectFault(call)) return Fail(g_fault.code)
#else
#define VAQ_FAULT_POINT(call)
#endif

int Fd(PlatFile file) { return static_cast<int>(file); }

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

}  // namespace

bool PlatOpenRead(const char* name, PlatFile* file) {
#ifdef VAQ_FAULT_INJECTION
    ReplaceBeforeOpen(name);
#endif
    VAQ_FAULT_POINT("PlatOpenRead");
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Fail(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int code = errno;
        close(fd);
        return Fail(code);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return Fail(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        int code = errno;
        close(fd);
        return Fail(code);
    }
#ifdef VAQ_FAULT_INJECTION
    if (g_fault.readFileCount < 16) g_fault.readFiles[g_fault.readFileCount++] = fd;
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

bool PlatClose(PlatFile file) {
#ifdef VAQ_FAULT_INJECTION
    // A read handle fails to close like any other, but the log tells it
    // apart: the build ignores that failure.
    VAQ_FAULT_POINT(IsReadFile(Fd(file)) ? "PlatClose(read)" : "PlatClose");
#endif
    if (close(Fd(file)) != 0) return Fail(errno);
    return true;
}

bool PlatCreateNew(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatCreateNew");
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno);
    *file = fd;
    return true;
}

bool PlatErrorIsFileExists(uint32_t code) { return code == EEXIST; }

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
    if (InjectFault("PlatMapView")) {
        Fail(g_fault.code);
        return nullptr;
    }
#endif
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Fd(mapping), 0);
    if (base == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
    return base;
}

bool PlatUnmapView(void* base, uint32_t size) {
    VAQ_FAULT_POINT("PlatUnmapView");
    if (munmap(base, size) != 0) return Fail(errno);
    return true;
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

uint32_t PlatLastError() { return g_lastError; }

const char* PlatErrorText(uint32_t code) { return strerror(static_cast<int>(code)); }

bool PlatIsConsole(int stream) { return isatty(stream) == 1; }
