/*
 * Counts the calls, opens and read views that the platform code announces, and makes chosen ones
 * go wrong as environment variables ask: a call is reported as failed, a signal is raised, or a
 * file is replaced or named for cutting. The settings and counters share one static state, which
 * Start fills on first use. Failing a call or cutting a file is left to the caller, which acts on
 * the returned answer; signals and overwrites happen here.
 */
#include "platform/fault_countdown.h"

#include "platform/platform.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The counters are raised before they are compared, so the first event is number 1 and a setting
// of -1 never matches. For cutAt, 0 has a meaning of its own: see FaultCutDatabaseAsPagesAreMade.
struct FaultState {
    bool ready = false;
    long at = -1;
    long code = -1;
    long calls = 0;
    long opens = 0;
    long replaceAt = -1;
    long cutAt = -1;
    long interruptAt = -1;
    int interruptSignal = SIGINT;
    const char* interruptCall = nullptr;
    long cutMappedAt = -1;
    long readViews = 0;
    bool cutFirstView = false;
    const char* lastOpened = nullptr;
    const char* firstViewName = nullptr;
    const char* replaceWith = nullptr;
    const char* log = nullptr;
    intptr_t readHandles[16] = {};
    int readHandleCount = 0;
};
FaultState g_fault;

// Opens and closes the log for each line, so that the line is written out before a signal raised
// next can end the process.
void Log(const char* text) {
    if (!g_fault.log) return;
    if (std::FILE* f = std::fopen(g_fault.log, "a")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

// Runs at a normal exit. The total shows how far VAQ_FAULT_AT can usefully count for the same run.
void LogCallCount() {
    char line[64];
    std::snprintf(line, sizeof line, "calls %ld\n", g_fault.calls);
    Log(line);
}

// The strings from getenv are kept as pointers, so the environment must not change afterwards. A
// value that is not a number reads as 0.
void Start() {
    if (g_fault.ready) return;
    g_fault.ready = true;
    if (const char* at = std::getenv("VAQ_FAULT_AT")) g_fault.at = std::strtol(at, nullptr, 10);
    if (const char* code = std::getenv("VAQ_FAULT_CODE")) g_fault.code = std::strtol(code, nullptr, 10);
    if (const char* at = std::getenv("VAQ_REPLACE_AT")) g_fault.replaceAt = std::strtol(at, nullptr, 10);
    if (const char* at = std::getenv("VAQ_CUT_AT")) g_fault.cutAt = std::strtol(at, nullptr, 10);
    if (const char* at = std::getenv("VAQ_INTERRUPT_AT")) g_fault.interruptAt = std::strtol(at, nullptr, 10);
    if (const char* signal = std::getenv("VAQ_INTERRUPT_SIGNAL"))
        g_fault.interruptSignal = static_cast<int>(std::strtol(signal, nullptr, 10));
    g_fault.interruptCall = std::getenv("VAQ_INTERRUPT_CALL");
    if (const char* at = std::getenv("VAQ_CUT_MAPPED_AT")) g_fault.cutMappedAt = std::strtol(at, nullptr, 10);
    g_fault.cutFirstView = std::getenv("VAQ_CUT_MAPPED_FIRST") != nullptr;
    g_fault.replaceWith = std::getenv("VAQ_REPLACE_WITH");
    g_fault.log = std::getenv("VAQ_FAULT_LOG");
    std::atexit(LogCallCount);
}

}  // namespace

void PlatFaultLog(const char* line) {
    Start();
    Log(line);
}

bool FaultInjected(const char* call) {
    Start();
    ++g_fault.calls;
    bool named = g_fault.interruptCall && std::strcmp(g_fault.interruptCall, call) == 0;
    // An interrupt and a fault may fall on the same call: the signal comes first and, if its
    // handler returns, the fault is still judged below.
    if (g_fault.calls == g_fault.interruptAt || named) {
        if (named) g_fault.interruptCall = nullptr;  // its first call only
        char line[96];
        std::snprintf(line, sizeof line, "interrupt %ld %s\n", g_fault.calls, call);
        Log(line);
        std::raise(g_fault.interruptSignal);
    }
    // With VAQ_FAULT_AT at 3, the first two calls return false, the third is logged and returns
    // true, and later ones return false again.
    if (g_fault.calls != g_fault.at) return false;
    char line[96];
    std::snprintf(line, sizeof line, "fault %ld %s\n", g_fault.calls, call);
    Log(line);
    return true;
}

uint32_t FaultCode(uint32_t defaultCode) {
    return g_fault.code >= 0 ? static_cast<uint32_t>(g_fault.code) : defaultCode;
}

void FaultBeforeOpen(const char* name) {
    Start();
    // Only the pointer is kept, and FaultMappedFileToCut may open the file by it later, so the
    // name must stay valid until then.
    g_fault.lastOpened = name;
    // The increment comes first in the condition, so opens are counted even when nothing is to be
    // replaced; FaultCutDatabaseNow depends on that count.
    if (++g_fault.opens != g_fault.replaceAt || !g_fault.replaceWith) return;
    std::FILE* from = std::fopen(g_fault.replaceWith, "rb");
    std::FILE* to = std::fopen(name, "wb");
    char buffer[1 << 16];
    for (size_t n; from && to && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;)
        if (std::fwrite(buffer, 1, n, to) != n) break;
    if (from) std::fclose(from);
    if (to) std::fclose(to);
}

// Stays true until the next FaultBeforeOpen: with VAQ_CUT_AT at 2, from the second open up to the
// third.
bool FaultCutDatabaseNow() { return g_fault.opens == g_fault.cutAt; }

bool FaultCutDatabaseAsPagesAreMade() {
    Start();
    if (g_fault.cutAt != 0) return false;
    // Makes this answer true once only, and keeps FaultCutDatabaseNow from matching while no open
    // has been counted.
    g_fault.cutAt = -1;
    return true;
}

const char* FaultMappedFileToCut(bool* firstView) {
    Start();
    if (++g_fault.readViews == 1) {
        g_fault.firstViewName = g_fault.lastOpened;
        // Another program's copy over the file in place, as cp does it over
        // a file of the same size: the view shows the new bytes.
        const char* with = std::getenv("VAQ_OVERWRITE_MAPPED_WITH");
        std::FILE* from = with ? std::fopen(with, "rb") : nullptr;
        // Mode "r+b" writes over the bytes without truncating first, so a mapped file keeps its
        // size; "wb" would empty it under the view.
        std::FILE* to = from && g_fault.lastOpened ? std::fopen(g_fault.lastOpened, "r+b") : nullptr;
        char buffer[1 << 16];
        for (size_t n; from && to && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;)
            if (std::fwrite(buffer, 1, n, to) != n) break;
        if (from) std::fclose(from);
        if (to) std::fclose(to);
    }
    *firstView = g_fault.cutFirstView;
    // With VAQ_CUT_MAPPED_AT at 2, the second view returns a name: the file opened last or, if
    // VAQ_CUT_MAPPED_FIRST is set, the one behind the first view.
    if (g_fault.readViews != g_fault.cutMappedAt) return nullptr;
    return g_fault.cutFirstView ? g_fault.firstViewName : g_fault.lastOpened;
}

void FaultNoteReadHandle(intptr_t handle) {
    // Handles past the sixteenth are not kept, and FaultIsReadHandle answers false for them.
    if (g_fault.readHandleCount < 16) g_fault.readHandles[g_fault.readHandleCount++] = handle;
}

bool FaultIsReadHandle(intptr_t handle) {
    for (int i = 0; i < g_fault.readHandleCount; ++i)
        if (g_fault.readHandles[i] == handle) return true;
    return false;
}
