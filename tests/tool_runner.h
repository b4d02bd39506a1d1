// Runs the built vaqbuild in a directory, with standard input at its end,
// and captures both output streams and the exit status.
#pragma once

#include <string>

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when the tool did not exit normally
};

struct ToolLimits {
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the run, with SIGXFSZ ignored
};

ToolRun RunTool(const std::string& dir, const ToolLimits& limits = {});
