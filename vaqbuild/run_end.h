// The ends of a run: the system-error report, the finish prompt and the
// process exit, and the choice between immediate and buffered console output.
//
// How the builder handles errors and owns what it opens:
// - A phase that fails reports where it fails, with the texts of the
//   README's Messages table, and ends the run there through WaitAndExit or
//   ExitAtOnce; no phase returns a failure to its caller.  The tests reach
//   these ends with death tests, in a child process.
// - The run owns its files, mapping and threads for its whole length, in
//   the image (image.h) and the two streams (build_run.h); the end of a run
//   stops the threads and the process then lets the system close the rest.
// - The fuzz targets build VAQ_EXIT_SEAM: the end of a run jumps back into
//   the target (longjmp).  So no object with a destructor may live on a
//   path that can end a run, as the jump would skip it.
#pragma once

#include <cstdint>

// Chooses, for standard output and standard error each, immediate output on
// a console (progress lines and the prompt show as soon as they are printed)
// and full buffering when the stream is redirected.  Returns whether
// standard output is a console.
bool SetUpConsole();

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
