/*
 * Runs the tool in a forked child whose standard streams are tied to /dev/null and two temporary
 * files, then reads them back; with files instead of pipes, the parent can wait first without the
 * child blocking on a full pipe.
 */
#include "tests/tool_runner.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/test_files.h"

namespace {

std::string ToolPath() {
    const char* fromEnv = std::getenv("VAQBUILD_EXE");
    return fromEnv ? fromEnv : VAQBUILD_EXE;
}

}  // namespace

ToolRun RunTool(const std::string& dir, const ToolLimits& limits) {
    TempDir capture;
    std::string outPath = capture / "stdout", errPath = capture / "stderr";
    std::string tool = ToolPath();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // A failed setup ends with 127, as a failed exec does. The capture files are opened before
        // chdir, so their paths do not depend on dir.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limits.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG instead of killing the tool.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl = {static_cast<rlim_t>(limits.fileSizeLimit),
                                static_cast<rlim_t>(limits.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ToolRun run;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus))
        run.status = WEXITSTATUS(wstatus);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}
