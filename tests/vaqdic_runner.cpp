/*
 * Runs vaqdic in a forked child that reads its input from a file and writes both streams to
 * capture files, then returns them with line ends made uniform for the Windows build.
 */
#include "tests/vaqdic_runner.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform_expect.h"
#include "tests/test_files.h"

namespace {

std::string VaqdicPath(bool withFaults) {
    const char* fromEnv = std::getenv(withFaults ? "VAQDIC_FAULTS_EXE" : "VAQDIC_EXE");
    if (fromEnv) return fromEnv;
    return withFaults ? VAQDIC_FAULTS_EXE : VAQDIC_EXE;
}

std::string TextModeToLf(std::string s) {
    if (!OnWindows()) return s;
    // The search restarts at the front, so a run of CRs before an LF goes entirely: CR CR LF
    // becomes CR LF, then LF. A CR elsewhere stays.
    for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
    return s;
}

}  // namespace

ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const VaqdicOptions& options) {
    TempDir capture;
    std::string inPath = capture / "stdin", outPath = capture / "stdout", errPath = capture / "stderr";
    WriteFile(inPath, options.input);
    std::string tool = VaqdicPath(options.withFaults);
    std::vector<std::string> argv;
    const char* runner = std::getenv("VAQBUILD_RUNNER");
    // With a runner set, the runner is the program executed and the tool becomes its first
    // argument. execv does not search PATH.
    if (runner && *runner) argv.emplace_back(runner);
    argv.push_back(tool);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // These pointers reach into argv's strings, so argv must not change before execv.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // putenv keeps the pointer itself, so the strings must last until execv; run in the child,
        // it leaves the tests' own environment alone.
        for (const std::string& setting : options.env) putenv(const_cast<char*>(setting.c_str()));
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    ToolRun run;
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    run.out = TextModeToLf(ReadFile(outPath));
    run.err = TextModeToLf(ReadFile(errPath));
    return run;
}
