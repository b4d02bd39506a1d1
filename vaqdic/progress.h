// How far a long run has come, on standard error when it is a terminal,
// once the run has taken more than about a second: prepare's reading and
// sorting, spell's reading.
#pragma once

#include <chrono>

#include "vaqdic/cli.h"

struct Progress {
    const CliCommand* command;
    bool enabled;
    bool shown = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// "\rvaqdic CMD: TEXT", over the line shown before.
void ShowProgress(Progress* progress, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Clears the line, before other output on standard error.
void EndProgress(Progress* progress);
