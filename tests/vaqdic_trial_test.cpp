// End to end: vaqdic as a hostile user meets it: memory that runs out,
// signals and limits in the middle of a run, closed and failing standard
// streams, input from a pipe that another program feeds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/platform_expect.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"

namespace {

using testing::HasSubstr;


std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// n distinct words of up to 12 letters, one a line, in no order.
std::string ManyWords(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        size_t v = i * 2654435761u % 1000003u + i * 1000003u;
        for (int k = 0; k < 12 && (k < 3 || v); ++k, v /= 26) s += static_cast<char>('a' + v % 26);
        s += '\n';
    }
    return s;
}

// n words in the builder's order: w100000, w100001, ...
std::string ManyWordsSorted(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += 'w';
        s += std::to_string(100000 + i);
        s += '\n';
    }
    return s;
}

std::string BuildDatabase(const TempDir& dir, const std::string& dictionary) {
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "the\n");
    ToolRun run = RunTool(dir.path());
    EXPECT_THAT(run.out, HasSubstr("Successful completion!")) << run.out << run.err;
    return "VAQDIC.DIC";
}

// Memory that runs out is one line and exit 2, and no temporary file is
// left beside the target.
TEST(VaqdicTrial, MemoryThatRunsOutIsAnErrorNotACrash) {
    if (OnWindows() || kSanitized) GTEST_SKIP() << "needs an address-space limit of its own";
    TempDir dir;
    WriteFile(dir / "words.txt", ManyWords(3000000));
    VaqdicOptions options;
    options.memoryLimit = 48ll << 20;
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-o", "out.txt", "words.txt"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vaqdic prepare: out of memory\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"words.txt"});
}

// A line of any length is read in memory that does not grow with it: a
// word of 40 MB, then a remark, among short words, under a limit of 64 MB.
TEST(VaqdicTrial, ALineOfAnyLengthInBoundedMemory) {
    if (OnWindows() || kSanitized) GTEST_SKIP() << "needs an address-space limit of its own";
    TempDir dir;
    const size_t huge = 40u << 20;
    WriteFile(dir / "words.txt", "zebra\n" + std::string(huge, 'x') + " remark" + std::string(huge / 4, ' ') +
                                     "more\napple\n");
    VaqdicOptions options;
    options.memoryLimit = 64ll << 20;
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-o", "out.txt", "words.txt"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "vaqdic prepare: words.txt:2: dropped '" + std::string(60, 'x') + "...': " +
                           std::to_string(huge) + " bytes in Windows-1252, more than 31\n"
                           "vaqdic prepare: 3 words read, 2 written, 0 duplicates, 1 dropped (1 too long, 0 not in "
                           "Windows-1252)\n");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "apple\nzebra\n");
}

// Every signal whose default ends the process, raised while the temporary
// file is written: the run ends by it, and the file is gone.  A write to a
// closed pipe or past the file-size limit is a failed write instead.
TEST(VaqdicTrial, ASignalDuringPrepareLeavesNoTemporaryFile) {
    if (OnWindows()) GTEST_SKIP() << "no such signals";
    // SIGPIPE and SIGXFSZ are ignored: a failed write reports them.
    const int ignored[] = {SIGPIPE, SIGXFSZ};
    const int signals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGALRM,  SIGUSR1, SIGUSR2,
                           SIGXCPU,   SIGVTALRM, SIGPROF, SIGABRT, SIGRTMIN, SIGPIPE, SIGXFSZ};
    for (int signal : signals) {
        SCOPED_TRACE(signal);
        bool ends = std::find(std::begin(ignored), std::end(ignored), signal) == std::end(ignored);
        TempDir dir;
        WriteFile(dir / "words.txt", "pear\napple\n");
        VaqdicOptions options;
        options.withFaults = true;
        options.env = {"VAQ_INTERRUPT_CALL=PlatWrite", "VAQ_INTERRUPT_SIGNAL=" + std::to_string(signal)};
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-o", "out.txt", "words.txt"}, options);
        EXPECT_EQ(run.status, ends ? -1 : 0);
        const std::vector<std::string> left =
            ends ? std::vector<std::string>{"words.txt"} : std::vector<std::string>{"out.txt", "words.txt"};
        EXPECT_EQ(FilesIn(dir.path()), left);
        if (!ends) {
            EXPECT_EQ(ReadFile(dir / "out.txt"), "apple\npear\n");
        }
    }
}

TEST(VaqdicTrial, TheFileSizeLimitIsAFailedWrite) {
    if (OnWindows()) GTEST_SKIP() << "no file-size limit";
    TempDir dir;
    WriteFile(dir / "words.txt", ManyWords(100000));
    VaqdicOptions options;
    options.fileSizeLimit = 100 << 10;
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-o", "out.txt", "words.txt"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::StartsWith("vaqdic prepare: error writing "));
    EXPECT_THAT(run.err, HasSubstr(": File too large\n"));
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"words.txt"});
}

// A closed standard stream is never taken by a file the program opens: a
// read of standard input, or a write of standard output, fails with the
// system's reason.
TEST(VaqdicTrial, ClosedAndFailingStandardStreams) {
    if (OnWindows()) GTEST_SKIP() << "descriptors are POSIX";
    TempDir dir;
    const std::string db = BuildDatabase(dir, "apple\nbanana\n");
    WriteFile(dir / "in2.txt", "kiwi\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool closedInput;
        ToolOutput output;
        int status;
        std::string out, err;
    } cases[] = {
        {"prepare from a closed standard input", {"prepare", "-", "in2.txt"}, true, ToolOutput::kCaptured, 2, "",
         "vaqdic prepare: error reading (standard input): Bad file descriptor\n"},
        {"find from a closed standard input", {"find", db}, true, ToolOutput::kCaptured, 2, "",
         "vaqdic find: error reading standard input: Bad file descriptor\n"},
        {"find to a full device", {"find", db, "apple"}, false, ToolOutput::kFullDevice, 2, "",
         "vaqdic: error writing standard output: No space left on device\n"},
        {"dump to a full device", {"dump", db}, false, ToolOutput::kFullDevice, 2, "",
         "vaqdic: error writing standard output: No space left on device\n"},
        // As cat and grep: the reader has what it wanted.
        {"dump to a closed pipe", {"dump", db}, false, ToolOutput::kClosedPipe, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaqdicOptions options;
        options.closedInput = c.closedInput;
        options.output = c.output;
        ToolRun run = RunVaqdic(dir.path(), c.args, options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// A reader that closes the pipe early has what it wanted: the command ends
// there, quietly (by SIGPIPE on POSIX, as cat does; with status 2 on
// Windows, which has no such signal).
TEST(VaqdicTrial, AReaderThatClosesThePipeEndsTheCommandQuietly) {
    TempDir dir;
    BuildDatabase(dir, ManyWordsSorted(20000));
    VaqdicOptions options;
    options.output = ToolOutput::kClosedPipe;
    ToolRun run = RunVaqdic(dir.path(), {"dump", "VAQDIC.DIC"}, options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, OnWindows() ? 2 : -1);
}

// The query of a line is its first run of bytes above blank, as the
// builder takes a line's word; a line longer than the buffer is read past
// without being held.
TEST(VaqdicTrial, FindTakesTheWordOfEachLine) {
    TempDir dir;
    const std::string db = BuildDatabase(dir, "apple\nbanana\ncherry\n");
    const std::string huge(3 << 20, 'x');
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> options;
        std::string out;
        int status;
    } cases[] = {
        {"trailing blanks and tabs", "apple  \nbanana\t\ncherry \r\n", {}, "apple\nbanana\ncherry\n", 0},
        {"leading blanks and a remark", "  apple\n\tbanana (fruit)\n", {}, "apple\nbanana\n", 0},
        {"blank lines", " \n\t\n\napple\n", {}, "apple\n", 0},
        {"missing words with blanks", "kiwi \napple\n", {"-m"}, "kiwi\n", 1},
        {"a short word before a long remark", "apple " + huge + "\nkiwi\ncherry\n", {"-m"}, "kiwi\n", 1},
        {"a query longer than the buffer", huge + " tail\ncherry\n", {"-m"}, huge + "\n", 1},
        {"blanks longer than the buffer", std::string(3 << 20, ' ') + "apple\nkiwi\n", {}, "apple\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"find"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(db);
        VaqdicOptions options;
        options.input = c.input;
        ToolRun run = RunVaqdic(dir.path(), args, options);
        EXPECT_TRUE(run.out == c.out) << run.out.substr(0, 80);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
}

// Another program asks a query at a time on a pipe and waits for each
// answer before it asks the next, as a co-process does.
TEST(VaqdicTrial, FindAnswersEachQueryFromAPipeAsItComes) {
    if (OnWindows()) GTEST_SKIP() << "a pipe between two POSIX processes";
    TempDir dir;
    const std::string db = BuildDatabase(dir, "apple\nbanana\n");
    int toChild[2], fromChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(fromChild), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], 0);
        dup2(fromChild[1], 1);
        close(toChild[1]);
        close(fromChild[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(127);
        execl(VAQDIC_EXE, VAQDIC_EXE, "find", "--missing", db.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    // An answer that does not come within 10 s fails the test, not hangs it.
    auto answer = [&]() {
        std::string line;
        char c;
        pollfd p{fromChild[0], POLLIN, 0};
        while (poll(&p, 1, 10000) == 1 && read(fromChild[0], &c, 1) == 1 && c != '\n') line += c;
        return line;
    };
    // A first query shorter than a byte-order mark is answered at once.
    ASSERT_EQ(write(toChild[1], "a\n", 2), 2);
    EXPECT_EQ(answer(), "a");
    for (const char* q : {"kiwi\n", "apple\n", "plum\n"}) ASSERT_EQ(write(toChild[1], q, std::strlen(q)), (ssize_t)std::strlen(q));
    EXPECT_EQ(answer(), "kiwi");
    EXPECT_EQ(answer(), "plum");
    const char* last = "fig\n";
    ASSERT_EQ(write(toChild[1], last, 4), 4);
    EXPECT_EQ(answer(), "fig");
    close(toChild[1]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    close(fromChild[0]);
}

// check shows the problems of lowest offset, in file order, whichever step
// found them, and counts the rest.
TEST(VaqdicTrial, CheckShowsTheFirstProblemsInFileOrder) {
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", "apple\nBanana\ncherry\n");
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "The\na\n");
    ASSERT_THAT(RunTool(dir.path()).out, HasSubstr("Successful completion!"));
    std::string db = ReadFile(dir / "VAQDIC.DIC");
    db[513] = 'A';  // the lexicon's 'apple', whose index key at 55 no longer fits it
    db[29] = 0;     // dicpln
    db[49] = 'T';   // the common word 'the'
    WriteFile(dir / "bad.dic", db);
    const std::string p28 = "offset 28: dicpln: found 0, expected 512\n";
    const std::string p49 = "offset 49: common word not folded: found 'T' (0x54) in 'The', expected 't' (0x74)\n";
    const std::string p55 =
        "offset 55: index key 0: found 'apple ', expected 'Apple ', the key of 'Apple' at 512, the first entry of "
        "block 0\n";
    const std::string p513 = "offset 513: lexicon word not folded: found 'A' (0x41) in 'Apple', expected 'a' (0x61)\n";
    const std::string last = "bad.dic: unsound: 4 problems\n";
    struct Case {
        std::vector<std::string> options;
        std::string out;
    } cases[] = {
        {{}, p28 + p49 + p55 + p513 + last},
        {{"--max-problems", "2"}, p28 + p49 + "(2 more problems not shown; --max-problems 0 shows every one)\n" + last},
        {{"-n", "3"}, p28 + p49 + p55 + "(1 more problem not shown; --max-problems 0 shows every one)\n" + last},
        // Every one, as each step finds it.
        {{"-n", "0"}, p28 + p49 + p513 + p55 + last},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("bad.dic");
        ToolRun run = RunVaqdic(dir.path(), args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 1);
    }
    ToolRun bad = RunVaqdic(dir.path(), {"check", "-n", "x", "bad.dic"});
    EXPECT_EQ(bad.err, "vaqdic check: --max-problems takes a number (0 for every problem), not 'x'\nTry 'vaqdic check --help'.\n");
    EXPECT_EQ(bad.status, 2);
}

// prepare -o writes where a user means: through a link to the file it
// names, over a file whose mode and owner it keeps, to the null device as it
// stands; a target it cannot make is named before any input is read.
TEST(VaqdicTrial, PrepareWritesItsTargetAsMeant) {
    if (OnWindows()) GTEST_SKIP() << "links, modes and owners are POSIX's";
    TempDir dir;
    WriteFile(dir / "words.txt", "pear\napple\n");
    const std::string list = "apple\npear\n";
    auto prepare = [&](const std::string& target, bool force) {
        std::vector<std::string> args = {"prepare", "-q", "-o", target, "words.txt"};
        if (force) args.insert(args.begin() + 1, "-f");
        return RunVaqdic(dir.path(), args);
    };
    struct stat st;

    // Mode and owner kept, where the process may give them (as root here).
    WriteFile(dir / "private.txt", "old\n");
    ASSERT_EQ(chmod((dir / "private.txt").c_str(), 0600), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "private.txt").c_str(), 65534, 65534), 0);
    }
    ToolRun run = prepare("private.txt", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "private.txt"), list);
    ASSERT_EQ(stat((dir / "private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
    }
    WriteFile(dir / "readonly.txt", "old\n");
    ASSERT_EQ(chmod((dir / "readonly.txt").c_str(), 0444), 0);
    EXPECT_EQ(prepare("readonly.txt", true).status, 0);
    ASSERT_EQ(stat((dir / "readonly.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);

    // Through a link, which stays a link; a dangling one makes what it names.
    WriteFile(dir / "real.txt", "old\n");
    ASSERT_EQ(symlink("real.txt", (dir / "link.txt").c_str()), 0);
    EXPECT_EQ(prepare("link.txt", false).err, "vaqdic prepare: link.txt exists; give --force to replace it\n");
    EXPECT_EQ(prepare("link.txt", true).status, 0);
    EXPECT_EQ(ReadFile(dir / "real.txt"), list);
    ASSERT_EQ(lstat((dir / "link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(symlink("made.txt", (dir / "dangling.txt").c_str()), 0);
    EXPECT_EQ(prepare("dangling.txt", false).status, 0);
    EXPECT_EQ(ReadFile(dir / "made.txt"), list);

    // The null device, with or without --force.
    run = prepare("/dev/null", false);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // A target whose folder is missing, named at once; a name of 250 bytes,
    // whose temporary name must still fit; control bytes in a name shown.
    run = RunVaqdic(dir.path(), {"prepare", "-o", "nodir/out.txt", "missing.txt"});
    EXPECT_EQ(run.err, "vaqdic prepare: cannot create nodir/out.txt: No such file or directory\n");
    EXPECT_EQ(run.status, 2);
    const std::string longName(250, 'n');
    run = prepare(longName, false);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / longName), list);
    run = RunVaqdic(dir.path(), {"prepare", "-o", "a\x1b[2J\nb/out.txt", "words.txt"});
    EXPECT_EQ(run.err, "vaqdic prepare: cannot create a\\x1B[2J\\x0Ab/out.txt: No such file or directory\n");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    run = prepare("fifo", true);
    EXPECT_EQ(run.err, "vaqdic prepare: fifo is not a regular file; it is not replaced\n");

    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"dangling.txt", "fifo", "link.txt", "made.txt", longName,
                                                             "private.txt", "readonly.txt", "real.txt", "words.txt"}));
}

// Under a low limit of open files, many lists still merge: fewer are held
// open than the limit leaves.
TEST(VaqdicTrial, ManyListsUnderALowLimitOfOpenFiles) {
    if (OnWindows()) GTEST_SKIP() << "no such limit";
    TempDir dir;
    std::vector<std::string> args = {"prepare", "-q", "-o", "out.txt"};
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        // Built without "w" + a temporary, which g++ 12 takes for an
        // overlapping copy (-Wrestrict).
        std::string word(1, 'w');
        word += std::to_string(10 + i);
        WriteFile(dir / (word + ".txt"), word + "\n");
        args.push_back(word + ".txt");
        expected += word + "\n";
    }
    for (long long limit : {16, 8, 6}) {
        SCOPED_TRACE(limit);
        VaqdicOptions options;
        options.openFilesLimit = limit;
        ToolRun run = RunVaqdic(dir.path(), {args.begin(), args.end()}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(dir / "out.txt"), expected);
        args.insert(args.begin() + 1, "-f");
    }
}

// Another program copies a new release over the database in place while a
// command reads it: the command says so at its end, and exits 2.
TEST(VaqdicTrial, ADatabaseOverwrittenInPlaceIsReported) {
    if (OnWindows()) GTEST_SKIP() << "Windows opens the database without write sharing";
    TempDir build;
    BuildDatabase(build, "apple\nbanana\ncherry\n");
    const std::string before = ReadFile(build / "VAQDIC.DIC");
    // A release of the same size, whose header differs in its flag.
    TempDir other;
    BuildDatabase(other, "apple\nbanana\ncherr\xE9\n");
    const std::string after = ReadFile(other / "VAQDIC.DIC");
    ASSERT_EQ(after.size(), before.size());
    ASSERT_NE(after.substr(0, 48), before.substr(0, 48));
    for (std::vector<std::string> command : std::vector<std::vector<std::string>>{
             {"check", "db.dic"}, {"dump", "db.dic"}, {"info", "db.dic"}, {"find", "db.dic", "apple"},
             {"diff", "db.dic", "same.dic"}}) {
        SCOPED_TRACE(command[0]);
        TempDir dir;
        WriteFile(dir / "db.dic", before);
        WriteFile(dir / "same.dic", before);
        WriteFile(dir / "new.dic", after);
        VaqdicOptions options;
        options.withFaults = true;
        options.env = {"VAQ_OVERWRITE_MAPPED_WITH=" + (dir / "new.dic")};
        ToolRun run = RunVaqdic(dir.path(), command, options);
        EXPECT_THAT(run.err, testing::EndsWith("vaqdic " + command[0] +
                                               ": db.dic: the file was changed by another program while it was read\n"));
        EXPECT_EQ(run.status, 2);
        // Untouched, the same command is content.
        ToolRun calm = RunVaqdic(dir.path(), {command.begin(), command.end()}, VaqdicOptions{"", {}, true});
        EXPECT_EQ(calm.err, "");
    }
}

// Headers that no lookup or walk can use end every command with its
// report, never a signal; check names what is wrong.
TEST(VaqdicTrial, HeadersNoCommandCanUse) {
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", "apple\nBanana\ncherry\n");
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "The\na\n");
    ASSERT_THAT(RunTool(dir.path()).out, HasSubstr("Successful completion!"));
    const std::string sound = ReadFile(dir / "VAQDIC.DIC");
    auto le32 = [](std::string db, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) db[at + i] = static_cast<char>(v >> (8 * i));
        return db;
    };
    struct Case {
        const char* name;
        std::string db;
        std::string why;
    } cases[] = {
        {"nidxwds whose 6 times wraps 32 bits", le32(sound, 20, 0x2AAAAAAB),
         "the block index does not fit the file (indofst 55, nidxwds 715827883)"},
        {"lexlen 0", le32(sound, 12, 0), "the lexicon does not fit the file (lexofst 512, lexlen 0)"},
        {"cwdlen past the file", le32(sound, 36, 0xFFFFFFFF),
         "the common words do not fit the file (cwdlen 4294967295)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "bad.dic", c.db);
        for (std::vector<std::string> command : std::vector<std::vector<std::string>>{
                 {"find", "bad.dic", "apple"}, {"dump", "bad.dic"}, {"info", "bad.dic"}, {"diff", "bad.dic", "VAQDIC.DIC"}}) {
            ToolRun run = RunVaqdic(dir.path(), command);
            EXPECT_EQ(run.status, 2) << command[0];
            EXPECT_EQ(run.out, "") << command[0];
            EXPECT_EQ(run.err, "vaqdic " + command[0] + ": bad.dic: " + c.why + "; 'vaqdic check bad.dic' tells more\n");
        }
        ToolRun check = RunVaqdic(dir.path(), {"check", "bad.dic"});
        EXPECT_EQ(check.status, 1);
        EXPECT_THAT(check.out, HasSubstr("\nbad.dic: unsound: "));
        EXPECT_EQ(check.err, "");
    }
}

// The worked database: lexicon at 512, entries 'apple' at 512, 'banana' at
// 518, 'cherry' at 525, the closing byte at 532; common words 'the', 'a'.
std::string WorkedDatabase(const TempDir& dir) {
    WriteFile(dir / "VAQ_DICTIONARY.TXT", "apple\nBanana\ncherry\n");
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "The\na\n");
    EXPECT_THAT(RunTool(dir.path()).out, HasSubstr("Successful completion!"));
    return ReadFile(dir / "VAQDIC.DIC");
}

// dump and info of a section closed early: what comes before it, then the
// offset where it stops, and exit 1.
TEST(VaqdicTrial, DumpAndInfoOfASectionClosedEarly) {
    TempDir dir;
    std::string db = WorkedDatabase(dir);
    db[525] = 0;
    WriteFile(dir / "bad.dic", db);
    ToolRun dump = RunVaqdic(dir.path(), {"dump", "bad.dic"});
    EXPECT_EQ(dump.out, "apple\nbanana\n");
    EXPECT_EQ(dump.err,
              "vaqdic dump: bad.dic: offset 525: the lexicon is damaged here; 'vaqdic check bad.dic' tells more\n");
    EXPECT_EQ(dump.status, 1);
    ToolRun info = RunVaqdic(dir.path(), {"info", "bad.dic"});
    EXPECT_THAT(info.out, HasSubstr("\nwords:              2\n"));
    EXPECT_EQ(info.err, "vaqdic info: bad.dic: offset 525: the lexicon is damaged here and counted only up to it; "
                        "'vaqdic check bad.dic' tells more\n");
    EXPECT_EQ(info.status, 1);
    db = ReadFile(dir / "VAQDIC.DIC");
    db[52] = 0;  // the common words closed before 'a'
    WriteFile(dir / "bad.dic", db);
    ToolRun common = RunVaqdic(dir.path(), {"dump", "--common", "bad.dic"});
    EXPECT_EQ(common.out, "the\n");
    EXPECT_EQ(common.err, "vaqdic dump: bad.dic: offset 52: the common words are damaged here; 'vaqdic check bad.dic' "
                          "tells more\n");
    EXPECT_EQ(common.status, 1);
}

uint32_t Le32At(const std::string& db, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(db[at + i]);
    return v;
}

// What dump writes of the section at begin, told by a plain walk of its
// entries: the lines, the warnings, and both in the order written.  The
// damage is of the kinds planted below: a capital, the byte 0x81 (no
// character in UTF-8) and a length that reaches into the word after it.
struct DumpText {
    std::string out, err, log;
};

DumpText ExpectedDump(const std::string& db, size_t begin, bool utf8, bool common) {
    DumpText text;
    auto warn = [&](const std::string& line) {
        text.err += line;
        text.log += line;
    };
    for (size_t at = begin;;) {
        const auto length = static_cast<unsigned char>(db[at]);
        if (length == 0) break;
        const std::string where = "vaqdic dump: bad.dic: offset " + std::to_string(at) + ": ";
        if (length > 31) {
            warn(where + (common ? "the common words are" : "the lexicon is") +
                 " damaged here; 'vaqdic check bad.dic' tells more\n");
            break;
        }
        const std::string word = db.substr(at + 1, length);
        at += 1 + length;
        if (std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
            warn(where + "'" + word + "' is no stored word; not written\n");
            continue;
        }
        if (utf8 && word.find('\x81') != std::string::npos) {
            std::string shown = word;
            shown.replace(shown.find('\x81'), 1, "\\x81");
            warn(where + "'" + shown + "' cannot be written in utf-8; not written\n");
            continue;
        }
        std::string line;
        for (char c : word) {
            const auto b = static_cast<unsigned char>(c);
            if (!utf8 || b < 0x80 || b == 0x81)
                line += c;
            else if (b == 0x80)
                line += "\xE2\x82\xAC";
            else if (b == 0x9C)
                line += "\xC5\x93";
            else
                line += {static_cast<char>(0xC0 | b >> 6), static_cast<char>(0x80 | (b & 0x3F))};
        }
        text.out += line + "\n";
        text.log += line + "\n";
    }
    return text;
}

// dump of a lexicon of some megabytes, more than its buffers hold, with
// damaged words at the seams of its runs and of its output, two side by
// side, the first word, and a length that ends the walk near the end.
// Each warning comes after the lines before it, with standard error and
// standard output in one file; each stream holds what a plain walk of the
// entries says, in both encodings, and so do the common words, also when
// the output goes to a pipe read more slowly than dump writes.
TEST(VaqdicTrial, DumpOfManyBuffersWithDamagedWordsAtTheirSeams) {
    TempDir dir;
    // Words of letters, a third of them with one above 0x7F, in the
    // builder's order; every 40th a common word.
    std::vector<std::string> sorted;
    const std::string words = ManyWords(800000);
    const char accents[] = "\xE9\xDF\x9C\x80\xFF";
    for (size_t at = 0; at < words.size();) {
        const size_t end = words.find('\n', at);
        std::string word = words.substr(at, end - at);
        if (sorted.size() % 3 == 0) word[sorted.size() % word.size()] = accents[sorted.size() / 3 % 5];
        sorted.push_back(word);
        at = end + 1;
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string dictionary, common;
    for (size_t n = 0; n < sorted.size(); ++n) {
        dictionary += sorted[n] + "\n";
        if (n % 40 == 0) common += sorted[n] + "\n";
    }
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
    ASSERT_THAT(RunTool(dir.path()).out, HasSubstr("Successful completion!"));
    std::string db = ReadFile(dir / "VAQDIC.DIC");
    const size_t lexBegin = Le32At(db, 8), lexEnd = lexBegin + Le32At(db, 12);
    const size_t commonBegin = Le32At(db, 32), commonEnd = commonBegin + Le32At(db, 36);
    ASSERT_GT(lexEnd - lexBegin, size_t{6} << 20);
    ASSERT_GT(commonEnd - commonBegin, size_t{64} << 10);

    // The entries of a section whose words are plain letters, by offset.
    auto plainEntries = [&](size_t begin) {
        std::vector<size_t> plain;
        for (size_t at = begin; db[at] != 0; at += 1 + static_cast<unsigned char>(db[at]))
            if (std::all_of(db.begin() + at + 1, db.begin() + at + 1 + db[at], [](char c) { return c >= 'a' && c <= 'z'; }))
                plain.push_back(at);
        return plain;
    };
    const std::vector<size_t> lexicon = plainEntries(lexBegin), commons = plainEntries(commonBegin);
    int planted = 0;
    // The plain entries from offset on: the first made capital or 0x81 in
    // turn.
    auto damage = [&](const std::vector<size_t>& entries, size_t offset, int count) {
        auto e = std::lower_bound(entries.begin(), entries.end(), offset);
        for (; count > 0 && e != entries.end(); --count, ++e)
            db[*e + 1 + static_cast<unsigned char>(db[*e]) / 2] = planted++ % 2 ? '\x81' : 'Q';
    };
    // The first word; two words at every 64 KiB of the first 512 KiB, where
    // each warning has dump write its buffer; then twice two words a little
    // more than a buffer after the last, as the buffer before them has just
    // been handed over to be written; then megabytes of words that fill
    // buffer after buffer.
    damage(lexicon, lexBegin, 1);
    for (size_t at = lexBegin + (64 << 10); at <= lexBegin + (512 << 10); at += 64 << 10) damage(lexicon, at - 12, 2);
    for (size_t at = lexBegin + (512 << 10) + (1088 << 10), n = 0; n < 2; at += 1088 << 10, ++n) damage(lexicon, at, 2);
    for (size_t at = commonBegin; at < commonEnd - 1024; at += 16 << 10) damage(commons, at, 2);
    const size_t cut = lexicon[lexicon.size() - 30];
    ASSERT_GE(static_cast<unsigned char>(db[cut]), 2);
    db[cut] = static_cast<char>(db[cut] - 1);
    WriteFile(dir / "bad.dic", db);

    for (const char* encoding : {"windows-1252", "utf-8"}) {
        for (bool inCommon : {false, true}) {
            SCOPED_TRACE(std::string(encoding) + (inCommon ? ", common words" : ", lexicon"));
            const DumpText expected = ExpectedDump(db, inCommon ? commonBegin : lexBegin,
                                                   std::string(encoding) == "utf-8", inCommon);
            ASSERT_GT(std::count(expected.err.begin(), expected.err.end(), '\n'), 3);
            std::vector<std::string> args = {"dump", "-e", encoding, "bad.dic"};
            if (inCommon) args.insert(args.begin() + 1, "--common");
            // To a reader slower than dump, which has its buffers wait
            // for it.
            VaqdicOptions slow;
            slow.output = ToolOutput::kSlowReader;
            ToolRun run = RunVaqdic(dir.path(), args, slow);
            EXPECT_TRUE(run.out == expected.out) << "standard output differs";
            EXPECT_EQ(run.err, expected.err);
            EXPECT_EQ(run.status, 1);
            VaqdicOptions together;
            together.output = ToolOutput::kWithErrors;
            ToolRun log = RunVaqdic(dir.path(), args, together);
            EXPECT_TRUE(log.err == expected.log) << "the lines and the warnings are not in the order of the file";
            EXPECT_EQ(log.out, "");
            EXPECT_EQ(log.status, 1);
        }
    }
}

// Small things at the edges of the reading commands.
TEST(VaqdicTrial, EdgesOfTheReadingCommands) {
    TempDir dir;
    WorkedDatabase(dir);
    // A byte-order mark and nothing else is no query.
    VaqdicOptions bom;
    bom.input = "\xEF\xBB\xBF";
    ToolRun alone = RunVaqdic(dir.path(), {"find", "-e", "utf-8", "VAQDIC.DIC"}, bom);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.out, "");
    EXPECT_EQ(alone.err, "");
    // The euro sign, 0x80, written as UTF-8.
    TempDir euro;
    WriteFile(euro / "VAQ_DICTIONARY.TXT", "\x80uro\n");
    WriteFile(euro / "VAQ_COMMONWORDS.TXT", "");
    ASSERT_THAT(RunTool(euro.path()).out, HasSubstr("Successful completion!"));
    ToolRun dump = RunVaqdic(euro.path(), {"dump", "-e", "utf-8", "VAQDIC.DIC"});
    EXPECT_EQ(dump.out, "\xE2\x82\xAC" "uro\n");
    EXPECT_EQ(dump.status, 0);
    // JSON escapes a quote, a backslash and a control byte of the name.
    if (!OnWindows()) {
        const std::string name = "a\"b\\c\x01.dic";
        WriteFile(dir / name, ReadFile(dir / "VAQDIC.DIC"));
        ToolRun json = RunVaqdic(dir.path(), {"info", "--json", "-e", "utf-8", name});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out,
                  "{\n"
                  "  \"file\": \"a\\\"b\\\\c\\u0001.dic\",\n"
                  "  \"size\": 533,\n"
                  "  \"version\": 5,\n"
                  "  \"signature\": \"VAQdict\",\n"
                  "  \"lexofst\": 512,\n"
                  "  \"lexlen\": 21,\n"
                  "  \"indofst\": 55,\n"
                  "  \"nidxwds\": 1,\n"
                  "  \"indswd\": 6,\n"
                  "  \"dicpln\": 512,\n"
                  "  \"cwdofst\": 48,\n"
                  "  \"cwdlen\": 7,\n"
                  "  \"cwdmln\": 3,\n"
                  "  \"flags\": 0,\n"
                  "  \"extended_ansi\": false,\n"
                  "  \"words\": 3,\n"
                  "  \"common_words\": 2,\n"
                  "  \"blocks\": 1,\n"
                  "  \"words_per_block\": 3.000,\n"
                  "  \"block_fill\": 0.0391,\n"
                  "  \"word_length\": {\"min\": 5, \"mean\": 5.667, \"max\": 6},\n"
                  "  \"common_word_length\": {\"min\": 1, \"mean\": 2.000, \"max\": 3}\n"
                  "}\n");
    }
}

// A database must be a regular file: a pipe or a device is named so.
TEST(VaqdicTrial, ADatabaseThatIsNoRegularFileIsNamedSo) {
    if (OnWindows()) GTEST_SKIP() << "no named pipes of this kind";
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.dic").c_str(), 0600), 0);
    for (const char* name : {"fifo.dic", "/dev/null"}) {
        ToolRun run = RunVaqdic(dir.path(), {"check", name});
        EXPECT_EQ(run.err, std::string("vaqdic check: ") + name + ": cannot open: not a regular file\n");
        EXPECT_EQ(run.status, 2);
    }
    ToolRun run = RunVaqdic(dir.path(), {"info", "."});
    EXPECT_EQ(run.err, "vaqdic info: .: cannot open: a directory, not a database file\n");
}

}  // namespace
