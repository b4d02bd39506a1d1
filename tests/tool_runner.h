// Runs the built vaqbuild in a directory, with standard input at its end,
// and captures both output streams and the exit status.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -1 when the tool did not exit normally
};

struct ToolOptions {
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE for the run, with SIGXFSZ ignored
    std::vector<std::string> env;   // NAME=VALUE settings added to the environment
    bool withFaults = false;        // run the build with the fault countdown
};

ToolRun RunTool(const std::string& dir, const ToolOptions& options = {});

// Runs the tool with standard output and standard error on a terminal and
// standard input on a pipe that stays open until the finish prompt has shown
// on the terminal (or 10 seconds have passed).  promptBeforeInputEnded tells
// whether the prompt was visible while the tool was still waiting.
struct TerminalRun {
    std::string screen;  // what the terminal showed, both streams
    bool promptBeforeInputEnded = false;
    int status = -1;
};
TerminalRun RunToolOnTerminal(const std::string& dir);

// Runs the built vaqdic in a directory with the given arguments, standard
// input read from `input` (empty: at its end at once).
ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "");
