// Runs the built vaqdic with arguments in a directory, with the given bytes
// (or nothing) on standard input, and captures both output streams and the
// exit status.  Under the Windows build (VAQBUILD_PLATFORM=windows) it runs
// vaqdic.exe through the runner, and the text-mode streams' CR LF read as LF.
#pragma once

#include <string>
#include <vector>

#include "tests/tool_runner.h"

struct VaqdicOptions {
    std::string input;              // standard input's bytes
    std::vector<std::string> env;   // NAME=VALUE settings added to the environment
    bool withFaults = false;        // the build with the fault countdown
};

ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const VaqdicOptions& options = {});

