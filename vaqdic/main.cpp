// vaqdic: checks, reads and prepares version 5 lexical databases and the
// word lists they are built from.  Each command is in a file of its own.
#include <cstdio>

#include "platform/platform.h"
#include "vaqdic/cli.h"

int main(int argc, char** argv) {
    PlatGuardStandardStreams();
    // On Windows, the arguments as typed, whatever the ANSI code page holds.
    const bool utf8 = PlatUtf8Arguments(&argc, &argv);
    int status = VaqdicMain(argc, argv, utf8);
    // Data that could not be written is an error, not a success.
    bool flushed = std::fflush(stdout) == 0;
    uint32_t code = flushed ? 0 : PlatStreamError();
    // A reader that closed the pipe has what it wanted: the command ends
    // quietly, as SIGPIPE ends it on POSIX (and cat and grep with it).
    if (!flushed && PlatErrorIsBrokenPipe(code)) return kExitError;
    if (!flushed || std::ferror(stdout)) {
        const char* text = code ? PlatErrorText(code) : nullptr;
        if (text)
            Diagnose(nullptr, "error writing standard output: %s", SystemErrorText(code).c_str());
        else
            Diagnose(nullptr, "error writing standard output");
        status = kExitError;
    }
    return status;
}
