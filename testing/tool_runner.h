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

// Where the run's standard output goes.
enum class ToolOutput {
    kCaptured,      // a file of its own: ToolRun::out
    kWithErrors,    // the file standard error goes to, as `>log 2>&1`: all in ToolRun::err
    kClosedPipe,    // a pipe whose reading end is closed
    kFullDevice,    // /dev/full
    kSlowReader,    // a pipe read a few KiB at a time, with a pause after each: ToolRun::out (vaqdic only)
};

// The run starts with the default actions of SIGPIPE and SIGXFSZ, whatever
// the test process has, so that only the tool itself can ignore them.
struct ToolOptions {
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE for the run
    std::vector<std::string> env;   // NAME=VALUE settings added to the environment
    bool withFaults = false;        // run the build with the fault countdown
    ToolOutput output = ToolOutput::kCaptured;
};

ToolRun RunTool(const std::string& dir, const ToolOptions& options = {});

// Runs the tool with standard output and standard error on a terminal and
// standard input on a pipe that stays open until the finish prompt has shown
// on the terminal (or 10 seconds have passed).  promptBeforeInputEnded tells
// whether the prompt was visible while the tool was still waiting.  With
// holdMs, the input then stays open that long more, and a line is written to
// it before it is closed; waitedForInput tells whether the tool was still
// running when the line was written.
struct TerminalRun {
    std::string screen;  // what the terminal showed, both streams
    bool promptBeforeInputEnded = false;
    bool waitedForInput = false;
    int status = -1;
};
TerminalRun RunToolOnTerminal(const std::string& dir, int holdMs = 0);

// Runs the built vaqdic in a directory with the given arguments, standard
// input read from `input` (empty: at its end at once).
ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "");

struct VaqdicOptions {
    std::string input;             // standard input's bytes
    std::vector<std::string> env;  // NAME=VALUE settings added to the environment
    bool withFaults = false;       // the build with the fault countdown (VAQDIC_FAULTS_EXE)
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the run, in bytes
    long long memoryLimit = -1;    // RLIMIT_AS for the run, in bytes
    long long openFilesLimit = -1; // RLIMIT_NOFILE for the run
    bool closedInput = false;      // standard input closed, as `<&-` leaves it
    ToolOutput output = ToolOutput::kCaptured;  // where standard output goes
};
ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const VaqdicOptions& options);
