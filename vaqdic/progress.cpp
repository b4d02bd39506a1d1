/*
 * Keeps one status line on standard error, rewriting it in place and remembering whether it is
 * there, so that clearing does nothing otherwise.
 */
#include "vaqdic/progress.h"

#include <cstdarg>
#include <cstdio>

void ShowProgress(Progress* progress, const char* format, ...) {
    if (!progress->enabled) return;
    // The wait runs from start, so updates after EndProgress need none.
    if (!progress->shown && std::chrono::steady_clock::now() - progress->start < std::chrono::seconds(1)) return;
    progress->shown = true;
    char text[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::fprintf(stderr, "\r%s %s: %s\033[K", kProgramName, progress->command->name, text);
    std::fflush(stderr);
}

void EndProgress(Progress* progress) {
    if (progress->shown) std::fprintf(stderr, "\r\033[K");
    progress->shown = false;
}
