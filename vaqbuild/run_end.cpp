#include "vaqbuild/run_end.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Buffers of the redirected streams; large, so that a dictionary's progress
// lines cost no system call each.
char g_stdoutBuffer[1 << 16];
char g_stderrBuffer[1 << 12];

// Whether a failed write of standard output has been reported.
bool g_outputFailureShown = false;

void PrintSystemErrorLine(uint32_t code) {
    const char* text = PlatErrorText(code);
    std::fprintf(stderr, "Error is: %u: %s\n", code, text ? text : "Unknown error");
}

[[noreturn]] void EndProcess() {
    // No thread of the run outlives it, also when a harness goes on.
    PlatStopWorkers();
    PlatStopPageMakers();
#ifdef VAQ_EXIT_SEAM
    VaqExitSeam();
#else
    FlushStandardOutput();
    // The status is 1 after a successful build as well: callers of the tool
    // rely on it, so it is never 0.
    std::exit(1);
#endif
}

}  // namespace

bool SetUpConsole() {
    bool console = PlatIsConsole(1);
    if (console)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, g_stdoutBuffer, _IOFBF, sizeof g_stdoutBuffer);
    if (PlatIsConsole(2))
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    else
        std::setvbuf(stderr, g_stderrBuffer, _IOFBF, sizeof g_stderrBuffer);
    return console;
}

void FlushStandardOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
    uint32_t code = PlatStreamError();
    if (g_outputFailureShown) return;
    g_outputFailureShown = true;
    std::fputs("Error writing standard output.\n", stderr);
    PrintSystemErrorLine(code);
    std::fflush(stderr);
}

void PrintError(const char* format, ...) {
    FlushStandardOutput();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

void ShowSystemError(uint32_t code) {
    FlushStandardOutput();
    PrintSystemErrorLine(code);
    std::fflush(stderr);
    WaitAndExit();
}

void WaitAndExit() {
    // A run that ends has no more use for pages made ahead of it, nor for
    // the workers of the dictionary's first pass.
    PlatStopWorkers();
    PlatStopPageMakers();
    std::fputs("\nPress RETURN to finish:", stdout);
    (void)std::getchar();
    EndProcess();
}

void ExitAtOnce() { EndProcess(); }
