// The ends of a run: the system-error report, the finish prompt and the
// process exit, and the choice between immediate and buffered console output.
#pragma once

#include <cstdint>

// Chooses, for standard output and standard error each, immediate output on
// a console (progress lines and the prompt show as soon as they are printed)
// and full buffering when the stream is redirected.
void SetUpConsole();

// Prints "Error is: <code>: <system text>" on standard error and ends the run
// through WaitAndExit.
[[noreturn]] void ShowSystemError(uint32_t code);

// Prints the finish prompt, waits for one character of standard input (end of
// input ends the wait too) and ends the process with status 1.
[[noreturn]] void WaitAndExit();

// Ends the process at once by the normal exit path, status 1, no prompt:
// the end of a run that met a too-long line in the first dictionary pass.
[[noreturn]] void ExitAtOnce();

#ifdef VAQ_EXIT_SEAM
// In-process harnesses (the fuzzers) build this seam: the end of a run calls
// it instead of ending the process, and it must not return.
[[noreturn]] void VaqExitSeam();
#endif
