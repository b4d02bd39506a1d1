// POSIX implementation of the operating-system layer, its second half:
// what the list commands and the console need: the standard streams, the
// result written and renamed into place, the target it replaces and what
// that is, and its removal when a signal ends the run.
#include "platform/platform.h"
#include "platform/posix_layer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

uint32_t PlatAnsiCodePage() { return 0; }

bool PlatAnsiToUtf8(const char*, uint32_t, char*, uint32_t, uint32_t*) { return Fail(EINVAL); }

bool PlatUtf8ToAnsi(const char*, uint32_t, char*, uint32_t, uint32_t*) { return Fail(EINVAL); }

void PlatKeepRunningOnFailedWrites() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

uint32_t PlatStreamError() { return static_cast<uint32_t>(errno); }

void PlatGuardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: fd itself, as those below are open.
        int opened = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

bool PlatUtf8Arguments(int*, char***) { return false; }

bool PlatWriteConsoleUtf8(int, const char*, size_t) { return false; }

PlatFile PlatStandardInput() { return 0; }

PlatFile PlatStandardOutput() { return 1; }

bool PlatOpenReadAny(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatOpenReadAny");
    int fd = -1;
    struct stat st;
    if (!OpenAndStat(name, 0, &fd, &st)) return false;
    if (S_ISDIR(st.st_mode)) return CloseAndFail(fd, EISDIR);
    *file = fd;
    return true;
}

bool PlatWrite(PlatFile file, const void* buffer, uint32_t n) {
    VAQ_FAULT_POINT("PlatWrite");
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
        ssize_t written = write(Fd(file), p, n);
        if (written < 0) {
            if (errno == EINTR) continue;
            return Fail(errno);
        }
        p += written;
        n -= static_cast<uint32_t>(written);
    }
    return true;
}

bool PlatFlushFile(PlatFile file) {
    VAQ_FAULT_POINT("PlatFlushFile");
    if (fsync(Fd(file)) != 0) return Fail(errno);
    return true;
}

bool PlatRename(const char* from, const char* to, bool replace) {
    VAQ_FAULT_POINT("PlatRename");
    if (replace) {
        if (rename(from, to) != 0) return Fail(errno);
        return true;
    }
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
#endif
    // Without renameat2: a link fails when the name exists, in one step.
    if (link(from, to) != 0) return Fail(errno);
    if (unlink(from) != 0) return Fail(errno);
    return true;
}

bool PlatRemoveFile(const char* name) {
    VAQ_FAULT_POINT("PlatRemoveFile");
    if (unlink(name) != 0) return Fail(errno);
    return true;
}

bool PlatExists(const char* name) {
    struct stat st;
    return lstat(name, &st) == 0;
}

uint32_t PlatFilesLeftToOpen() {
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > 65536) return 65536;
    uint32_t limit = static_cast<uint32_t>(rl.rlim_cur), open = 0;
    for (uint32_t fd = 0; fd < limit; ++fd)
        if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    return limit - open;
}

bool PlatLookAt(const char* name, PlatTarget* target) {
    *target = PlatTarget{};
    struct stat st;
    if (stat(name, &st) != 0) return errno == ENOENT ? true : Fail(errno);
    target->kind = S_ISREG(st.st_mode)   ? PlatKind::kRegular
                   : S_ISDIR(st.st_mode) ? PlatKind::kDirectory
                   : S_ISCHR(st.st_mode) ? PlatKind::kDevice
                                         : PlatKind::kOther;
    target->mode = static_cast<uint32_t>(st.st_mode & 07777);
    target->owner = static_cast<uint32_t>(st.st_uid);
    target->group = static_cast<uint32_t>(st.st_gid);
    return true;
}

bool PlatFollowLinks(const char* name, char* out, uint32_t cap) {
    std::string path = name;
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        if (hops == 40) return Fail(ELOOP);
        char link[4096];
        ssize_t n = readlink(path.c_str(), link, sizeof link);
        if (n < 0) return Fail(errno);
        if (static_cast<size_t>(n) >= sizeof link) return Fail(ENAMETOOLONG);
        std::string to(link, static_cast<size_t>(n));
        size_t slash = path.rfind('/');
        path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    if (path.size() + 1 > cap) return Fail(ENAMETOOLONG);
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool PlatCanCreateBeside(const char* name) {
    std::string folder = name;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return Fail(errno);
    if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR);
    if (access(folder.c_str(), W_OK | X_OK) != 0) return Fail(errno);
    return true;
}

bool PlatTakeOwnership(PlatFile file, const PlatTarget& target) {
    VAQ_FAULT_POINT("PlatTakeOwnership");
    uint32_t mode = target.mode;
    // Only the owner or the superuser may give a file away; a file that
    // keeps its maker's owner keeps no set-user or set-group bit.
    if (fchown(Fd(file), static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0)
        mode &= ~static_cast<uint32_t>(S_ISUID | S_ISGID);
    if (fchmod(Fd(file), static_cast<mode_t>(mode)) != 0) return Fail(errno);
    return true;
}

bool PlatOpenWriteExisting(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatOpenWriteExisting");
    int fd = open(name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return Fail(errno);
    *file = fd;
    return true;
}

bool PlatCreateNewRemovable(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatCreateNewRemovable");
    // POSIX removes an open file as readily as a closed one.
    int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno);
    *file = fd;
    return true;
}

namespace {

// The file an interrupt removes: the name is complete before the flag says
// so, and the handler reads only these two.
char g_removeOnInterrupt[4096];
volatile sig_atomic_t g_removeArmed = 0;

void OnInterrupt(int signal) {
    if (g_removeArmed) unlink(g_removeOnInterrupt);
    // The handler was reset to the default as it was entered: the signal,
    // raised again, ends the process once this returns.
    raise(signal);
}

}  // namespace

void PlatRemoveOnInterrupt(const char* name) {
    g_removeArmed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!name) return;
    size_t n = std::strlen(name);
    if (n >= sizeof g_removeOnInterrupt) return;
    std::memcpy(g_removeOnInterrupt, name, n + 1);
    static bool installed = false;
    if (!installed) {
        installed = true;
        // Every signal whose default ends the process, as a user, a shell, a
        // timer or a limit may send it; not the program's own faults, whose
        // handling belongs to the read views.
        int signals[64] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGPIPE,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGABRT, SIGTRAP, SIGSYS,
#ifdef SIGIO
                           SIGIO,
#endif
#ifdef SIGPWR
                           SIGPWR,
#endif
#ifdef SIGSTKFLT
                           SIGSTKFLT,
#endif
        };
        size_t count = 0;
        while (count < 64 && signals[count] != 0) ++count;
#ifdef SIGRTMIN
        for (int rt = SIGRTMIN; rt <= SIGRTMAX && count < 64; ++rt) signals[count++] = rt;
#endif
        for (size_t i = 0; i < count; ++i) {
            int signal = signals[i];
            struct sigaction before;
            if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
            struct sigaction action = {};
            action.sa_handler = OnInterrupt;
            action.sa_flags = SA_RESETHAND;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_removeArmed = 1;
}
