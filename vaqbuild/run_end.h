// The ends of a run: the system-error report, the finish prompt and the
// process exit, and the choice between immediate and buffered console output.
#pragma once

#include <cstdint>

// Chooses, for standard output and standard error each, immediate output on
// a console (progress lines and the prompt show as soon as they are printed)
// and full buffering when the stream is redirected.
void SetUpConsole();

#if defined(__GNUC__) || defined(__clang__)
#define VAQ_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define VAQ_PRINTF_FORMAT
#endif

// Prints a report on standard error, printf-style.  What standard output
// holds is written out first, so that a log of both streams reads in the
// order things happened; the report is written out at once.
void PrintError(const char* format, ...) VAQ_PRINTF_FORMAT;

// Prints "Error is: <code>: <system text>" on standard error and ends the run
// through WaitAndExit.
[[noreturn]] void ShowSystemError(uint32_t code);

// Prints the finish prompt, waits for one character of standard input (end of
// input ends the wait too) and ends the process with status 1.
[[noreturn]] void WaitAndExit();

// Writes out what standard output holds.  The first time that fails (a full
// disk, a closed pipe), says so on standard error with the system's error;
// the run goes on.  Called before every report and as the process ends.
void FlushStandardOutput();

// Ends the process at once by the normal exit path, status 1, no prompt:
// the end of a run that met a too-long line in the first dictionary pass.
[[noreturn]] void ExitAtOnce();

#ifdef VAQ_EXIT_SEAM
// In-process harnesses (the fuzzers) build this seam: the end of a run calls
// it instead of ending the process, and it must not return.
[[noreturn]] void VaqExitSeam();
#endif
