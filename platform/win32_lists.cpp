// Win32 implementation of the operating-system layer, its second half:
// what the list commands and the console need: the command line and the
// console as UTF-16, the code-page conversions, the standard streams, the
// result written and renamed into place, the target it replaces, and its
// removal when the console ends the run.
#include "platform/platform.h"
#include "platform/win32_layer.h"

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Through UTF-16, the only form both conversions of the system share.
bool Convert(UINT from, UINT to, const char* text, uint32_t n, char* out, uint32_t cap, uint32_t* got) {
    *got = 0;
    if (n == 0) return true;
    if (n > 0x7FFFFFFF / 2) {
        g_platLastError = ERROR_BUFFER_OVERFLOW;
        return false;
    }
    DWORD strict = from == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    int wide = MultiByteToWideChar(from, strict, text, static_cast<int>(n), nullptr, 0);
    if (wide <= 0) return Fail();
    WCHAR stackBuffer[256];
    WCHAR* buffer = wide <= 256 ? stackBuffer : new WCHAR[static_cast<size_t>(wide)];
    bool ok = MultiByteToWideChar(from, strict, text, static_cast<int>(n), buffer, wide) == wide;
    if (!ok) Fail();
    if (ok) {
        // No best fit: a character the target lacks is a failure, never a
        // look-alike.  UTF-8 takes no such flags, and never lacks one.
        BOOL usedDefault = FALSE;
        bool toUtf8 = to == CP_UTF8;
        int written = WideCharToMultiByte(to, toUtf8 ? 0 : WC_NO_BEST_FIT_CHARS, buffer, wide, out,
                                          static_cast<int>(cap > 0x7FFFFFFF ? 0x7FFFFFFF : cap), nullptr,
                                          toUtf8 ? nullptr : &usedDefault);
        if (written <= 0) {
            ok = Fail();
        } else if (usedDefault) {
            g_platLastError = ERROR_NO_UNICODE_TRANSLATION;
            ok = false;
        } else {
            *got = static_cast<uint32_t>(written);
        }
    }
    if (buffer != stackBuffer) delete[] buffer;
    return ok;
}

}  // namespace

bool PlatAnsiToUtf8(const char* text, uint32_t n, char* out, uint32_t cap, uint32_t* got) {
    return Convert(CP_ACP, CP_UTF8, text, n, out, cap, got);
}

bool PlatUtf8ToAnsi(const char* text, uint32_t n, char* out, uint32_t cap, uint32_t* got) {
    return Convert(CP_UTF8, CP_ACP, text, n, out, cap, got);
}

void PlatKeepRunningOnFailedWrites() {
    // A write to a closed pipe fails with an error here, and there is no
    // file-size signal: nothing to change.
}

void PlatGuardStandardStreams() {}

bool PlatWriteConsoleUtf8(int stream, const char* text, size_t n) {
    HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return false;
    // In pieces, each converted whole: a piece never ends inside a UTF-8
    // sequence.
    while (n > 0) {
        size_t piece = n < 8192 ? n : 8192;
        while (piece < n && (static_cast<unsigned char>(text[piece]) & 0xC0) == 0x80) --piece;
        WCHAR wide[8192];
        int got = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(piece), wide, 8192);
        DWORD written = 0;
        if (got > 0) WriteConsoleW(h, wide, static_cast<DWORD>(got), &written, nullptr);
        text += piece;
        n -= piece;
    }
    return true;
}

bool PlatUtf8Arguments(int* argc, char*** argv) {
    int n = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return false;
    // Kept for the whole run, as main's own arguments are.
    static std::string* text = new std::string[static_cast<size_t>(n)];
    static char** args = new char*[static_cast<size_t>(n) + 1];
    for (int i = 0; i < n; ++i) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        text[i].assign(static_cast<size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
        if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text[i].data(), bytes, nullptr, nullptr);
        args[i] = text[i].data();
    }
    args[n] = nullptr;
    LocalFree(wide);
    *argc = n;
    *argv = args;
    return true;
}

uint32_t PlatStreamError() {
    // The C library keeps the system's code of its last failed call beside
    // errno, which only holds its own mapping of it.
    return static_cast<uint32_t>(_doserrno);
}

PlatFile PlatStandardInput() { return reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE)); }

PlatFile PlatStandardOutput() { return reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool PlatOpenReadAny(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatOpenReadAny");
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    *file = reinterpret_cast<intptr_t>(h);
    return true;
}

bool PlatWrite(PlatFile file, const void* buffer, uint32_t n) {
    VAQ_FAULT_POINT("PlatWrite");
    const char* p = static_cast<const char*>(buffer);
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(H(file), p, n, &written, nullptr)) return Fail();
        p += written;
        n -= written;
    }
    return true;
}

bool PlatFlushFile(PlatFile file) {
    VAQ_FAULT_POINT("PlatFlushFile");
    if (!FlushFileBuffers(H(file))) return Fail();
    return true;
}

bool PlatRename(const char* from, const char* to, bool replace) {
    VAQ_FAULT_POINT("PlatRename");
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags)) return Fail();
    return true;
}

bool PlatRemoveFile(const char* name) {
    VAQ_FAULT_POINT("PlatRemoveFile");
    if (!DeleteFileW(Wide(name).c_str())) return Fail();
    return true;
}

bool PlatExists(const char* name) { return GetFileAttributesW(Wide(name).c_str()) != INVALID_FILE_ATTRIBUTES; }

uint32_t PlatFilesLeftToOpen() { return 65536; }

bool PlatLookAt(const char* name, PlatTarget* target) {
    *target = PlatTarget{};
    DWORD attributes = GetFileAttributesW(Wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? true : Fail(code);
    }
    target->kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? PlatKind::kDirectory
                   : attributes & FILE_ATTRIBUTE_DEVICE  ? PlatKind::kDevice
                                                         : PlatKind::kRegular;
    return true;
}

bool PlatFollowLinks(const char* name, char* out, uint32_t cap) {
    size_t n = std::strlen(name);
    if (n + 1 > cap) return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(out, name, n + 1);
    return true;
}

bool PlatCanCreateBeside(const char* name) {
    std::string folder = name;
    size_t slash = folder.find_last_of("/\\");
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    DWORD attributes = GetFileAttributesW(Wide(folder.c_str()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Fail();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return Fail(ERROR_DIRECTORY);
    return true;
}

bool PlatTakeOwnership(PlatFile, const PlatTarget&) {
    VAQ_FAULT_POINT("PlatTakeOwnership");
    return true;
}

bool PlatOpenWriteExisting(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatOpenWriteExisting");
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    *file = reinterpret_cast<intptr_t>(h);
    return true;
}

bool PlatCreateNewRemovable(const char* name, PlatFile* file) {
    VAQ_FAULT_POINT("PlatCreateNewRemovable");
    // FILE_SHARE_DELETE alone lets the interrupt's handler remove the file
    // while it is open; nobody else may read or write it meanwhile.
    HANDLE h = CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail();
    *file = reinterpret_cast<intptr_t>(h);
    return true;
}

namespace {

// The file an interrupt removes.  The console's handler runs on a thread of
// its own: the name is complete before the flag says so.
wchar_t g_removeOnInterrupt[MAX_PATH * 4];
std::atomic<bool> g_removeArmed{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if ((event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) && g_removeArmed.load())
        DeleteFileW(g_removeOnInterrupt);  // gone once the process has ended and closed it
    return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

void PlatRemoveOnInterrupt(const char* name) {
    g_removeArmed.store(false);
    if (!name) return;
    // Converted now: the handler can do nothing but remove the file.
    std::wstring wide = Wide(name);
    if (wide.size() >= sizeof g_removeOnInterrupt / sizeof g_removeOnInterrupt[0]) return;
    std::memcpy(g_removeOnInterrupt, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(OnConsoleEvent, TRUE) != 0;
    g_removeArmed.store(true);
}
