#include "testing/tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/platform_expect.h"
#include "testing/test_files.h"

extern char** environ;

namespace {

std::string ToolPath(bool withFaults) {
    const char* fromEnv = std::getenv(withFaults ? "VAQBUILD_FAULTS_EXE" : "VAQBUILD_EXE");
    if (fromEnv) return fromEnv;
    return withFaults ? VAQBUILD_FAULTS_EXE : VAQBUILD_EXE;
}

// A Windows build writes its streams in text mode: LF as CR LF, and a
// system text's own CR LF as CR CR LF.
std::string NormaliseLineEnds(std::string s) {
    if (!OnWindows()) return s;
    // Every run of CRs before an LF goes (a system message's own CR LF
    // before the text-mode CR LF leaves CR CR LF); in one pass, as outputs
    // of some megabytes come through here.
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] != '\r') {
            out += s[i++];
            continue;
        }
        size_t end = s.find_first_not_of('\r', i);
        if (end == std::string::npos || s[end] != '\n') out.append(s, i, (end == std::string::npos ? s.size() : end) - i);
        i = end == std::string::npos ? s.size() : end;
    }
    return out;
}

// A program's arguments and environment, made in full before the fork.
// The test process runs threads of its own, which may hold a lock of the
// allocator (the address sanitizer's too) at the moment of the fork: the
// child must then neither allocate nor take a lock, or it may wait forever
// before its exec.  So it only opens, duplicates and closes descriptors,
// sets limits and signal actions, and calls execve with these.
struct ExecCall {
    std::vector<std::string> args, env;
    std::vector<char*> argv, envp;
};

// The program under the runner when one is set, with args; the environment
// of the test process with the NAME=VALUE settings put in, each in place of
// its name's value where the name is there.
void PrepareExec(ExecCall* call, const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& settings) {
    const char* runner = std::getenv("VAQBUILD_RUNNER");
    if (runner && *runner) call->args.emplace_back(runner);
    call->args.push_back(program);
    call->args.insert(call->args.end(), args.begin(), args.end());
    auto nameOf = [](const std::string& setting) { return setting.substr(0, setting.find('=') + 1); };
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& setting : settings) replaced = replaced || nameOf(setting) == nameOf(entry);
        if (!replaced) call->env.push_back(entry);
    }
    call->env.insert(call->env.end(), settings.begin(), settings.end());
    for (std::string& a : call->args) call->argv.push_back(a.data());
    call->argv.push_back(nullptr);
    for (std::string& e : call->env) call->envp.push_back(e.data());
    call->envp.push_back(nullptr);
}

// Longer than any one run of a test takes, even under the sanitizers or an
// emulator, and shorter than the test's own time limit.
constexpr int kRunDeadlineMs = 300 * 1000;

// Waits for the child to end and returns its exit status, or -1 when it
// did not exit normally.  A child still running at the deadline has hung:
// what each of its threads is doing goes to the test's standard error, so
// that the hang can be told apart from a slow run, and the child is killed.
int WaitForExit(pid_t pid) {
    if (pid <= 0) return -1;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        struct pollfd p = {pidfd, POLLIN, 0};
        int ready;
        while ((ready = poll(&p, 1, kRunDeadlineMs)) < 0 && errno == EINTR) {
        }
        close(pidfd);
        if (ready == 0) {
            std::fprintf(stderr, "run %d still going after %d s: killed; its threads:\n", static_cast<int>(pid),
                         kRunDeadlineMs / 1000);
            const std::string pids = std::to_string(pid);
            const std::string show = "ls -l /proc/" + pids + "/exe; grep -H . /proc/" + pids +
                                     "/task/*/wchan; gdb -p " + pids +
                                     " -batch -ex 'thread apply all bt' 2>&1 | grep -e '^#' -e '^Thread'";
            std::fflush(stderr);
            (void)std::system(show.c_str());
            kill(pid, SIGKILL);
        }
    }
    int wstatus = 0;
    pid_t ended;
    while ((ended = waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
    }
    return ended == pid && WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

void SetLimit(int resource, long long limit) {
    if (limit < 0) return;
    struct rlimit rl = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    setrlimit(resource, &rl);
}

// Runs program (under the runner when one is set) with args; standard
// input from inputPath, both output streams into files.
int RunCaptured(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                const std::string& inputPath, const std::string& outPath, const std::string& errPath,
                const std::vector<std::string>& env = {}, const VaqdicOptions* limits = nullptr) {
    ExecCall call;
    PrepareExec(&call, program, args, env);
    const ToolOutput output = limits ? limits->output : ToolOutput::kCaptured;
    // The slow reader: a process of its own that copies the pipe into the
    // output file a few KiB at a time, with a pause after each.
    int slow[2] = {-1, -1};
    pid_t reader = -1;
    if (output == ToolOutput::kSlowReader && pipe(slow) == 0) {
        reader = fork();
        if (reader == 0) {
            close(slow[1]);
            int file = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            char buffer[4096];
            for (ssize_t n; (n = read(slow[0], buffer, sizeof buffer)) > 0; usleep(100))
                if (write(file, buffer, static_cast<size_t>(n)) != n) _exit(1);
            _exit(0);
        }
        close(slow[0]);
    }
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        int out = -1;
        if (output == ToolOutput::kSlowReader) {
            out = slow[1];
        } else if (output == ToolOutput::kFullDevice) {
            out = open("/dev/full", O_WRONLY);
        } else if (output == ToolOutput::kClosedPipe) {
            int ends[2];
            if (pipe(ends) == 0) {
                close(ends[0]);
                out = ends[1];
            }
        } else if (output != ToolOutput::kWithErrors) {
            out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (output == ToolOutput::kWithErrors) out = err;
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Nothing but the three streams: a test of the open-files limit
        // counts on it.
        for (int fd : {in, out == err ? -1 : out, err})
            if (fd > 2) close(fd);
        if (limits && limits->closedInput) close(0);
        if (limits) {
            SetLimit(RLIMIT_FSIZE, limits->fileSizeLimit);
            SetLimit(RLIMIT_AS, limits->memoryLimit);
            SetLimit(RLIMIT_NOFILE, limits->openFilesLimit);
            // A run ended by SIGQUIT or SIGABRT leaves no core file among
            // the files a test counts.
            SetLimit(RLIMIT_CORE, 0);
            signal(SIGPIPE, SIG_DFL);
            signal(SIGXFSZ, SIG_DFL);
        }
        // Interrupts as a user's shell leaves them, whatever the test
        // process was started with.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        execve(call.argv[0], call.argv.data(), call.envp.data());
        _exit(127);
    }
    if (slow[1] >= 0) close(slow[1]);
    const int status = WaitForExit(pid);
    if (reader > 0) WaitForExit(reader);
    return status;
}

}  // namespace

ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const std::string& input) {
    VaqdicOptions options;
    options.input = input;
    return RunVaqdic(dir, args, options);
}

// Wine, on a busy machine, now and then loses a run: the program prints
// nothing on either stream and ends with a failure, or Wine says that it
// lost its server.  Such a run is made once more; a fault of the tool's own
// shows again the second time.
static bool LostUnderEmulator(const ToolRun& run) {
    const char* runner = std::getenv("VAQBUILD_RUNNER");
    if (!runner || !*runner || run.status == 0) return false;
    // Nothing on either stream, or the emulator's own word that it lost its
    // server, which no program of ours prints.
    return (run.out.empty() && run.err.empty()) || run.err.find("wine client error:") != std::string::npos;
}

static ToolRun RunVaqdicOnce(const std::string& dir, const std::vector<std::string>& args, const VaqdicOptions& options) {
    TempDir capture;
    std::string inPath = capture / "stdin";
    WriteFile(inPath, options.input);
    const char* fromEnv = std::getenv(options.withFaults ? "VAQDIC_FAULTS_EXE" : "VAQDIC_EXE");
    ToolRun run;
    run.status = RunCaptured(dir, fromEnv ? fromEnv : options.withFaults ? VAQDIC_FAULTS_EXE : VAQDIC_EXE, args,
                             inPath, capture / "stdout", capture / "stderr", options.env, &options);
    run.out = NormaliseLineEnds(ReadFile(capture / "stdout"));
    run.err = NormaliseLineEnds(ReadFile(capture / "stderr"));
    return run;
}

static ToolRun RunToolOnce(const std::string& dir, const ToolOptions& options) {
    TempDir capture;
    std::string outPath = capture / "stdout", errPath = capture / "stderr";
    ExecCall call;
    PrepareExec(&call, ToolPath(options.withFaults), {}, options.env);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int out = -1;
        switch (options.output) {
            case ToolOutput::kCaptured:
            case ToolOutput::kSlowReader:  // for vaqdic only; a file here
                out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                break;
            case ToolOutput::kWithErrors:
                out = err;
                break;
            case ToolOutput::kClosedPipe: {
                int ends[2];
                if (pipe(ends) == 0) {
                    close(ends[0]);
                    out = ends[1];
                }
                break;
            }
            case ToolOutput::kFullDevice:
                out = open("/dev/full", O_WRONLY);
                break;
        }
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        if (options.fileSizeLimit >= 0) {
            struct rlimit rl = {static_cast<rlim_t>(options.fileSizeLimit),
                                static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        execve(call.argv[0], call.argv.data(), call.envp.data());
        _exit(127);
    }
    ToolRun run;
    run.status = WaitForExit(pid);
    run.out = NormaliseLineEnds(ReadFile(outPath));
    run.err = NormaliseLineEnds(ReadFile(errPath));
    return run;
}

ToolRun RunTool(const std::string& dir, const ToolOptions& options) {
    ToolRun run = RunToolOnce(dir, options);
    return LostUnderEmulator(run) ? RunToolOnce(dir, options) : run;
}

ToolRun RunVaqdic(const std::string& dir, const std::vector<std::string>& args, const VaqdicOptions& options) {
    ToolRun run = RunVaqdicOnce(dir, args, options);
    return LostUnderEmulator(run) ? RunVaqdicOnce(dir, args, options) : run;
}

TerminalRun RunToolOnTerminal(const std::string& dir, int holdMs) {
    TerminalRun run;
    std::string tool = ToolPath(false);
    int master = -1, slave = -1, input[2];
    struct termios raw {};
    cfmakeraw(&raw);  // the terminal passes bytes through as they are
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0 || pipe(input) != 0) return run;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        dup2(input[0], 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(input[1]);
        close(master);
        execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(slave);
    close(input[0]);
    const std::string prompt = "Press RETURN to finish:";
    bool inputOpen = true, reaped = false;
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        run.screen.append(buf, static_cast<size_t>(n));
        if (inputOpen && run.screen.find(prompt) != std::string::npos) {
            run.promptBeforeInputEnded = true;
            if (holdMs > 0) {
                usleep(static_cast<useconds_t>(holdMs) * 1000);
                int wstatus = 0;
                pid_t ended = waitpid(pid, &wstatus, WNOHANG);
                run.waitedForInput = ended == 0;
                if (ended == pid) {
                    reaped = true;
                    if (WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
                } else {
                    // A tool that has ended since must not end the tests.
                    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
                    if (write(input[1], "\n", 1) != 1) run.waitedForInput = false;
                    signal(SIGPIPE, before);
                }
            }
            close(input[1]);
            inputOpen = false;
        }
    }
    if (inputOpen) close(input[1]);
    close(master);
    if (!reaped) run.status = WaitForExit(pid);
    return run;
}
