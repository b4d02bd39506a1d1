// The builder's image, lexicon passes and page makers, run in this process:
// inputs that grow after they were measured, both instruction sets, pass 1
// in parts, pass 2 verified against the pass that parses, and the page
// makers that must not outlive a run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "vaqbuild/common_words.h"
#include "vaqbuild/line_reader.h"
#include "vaqbuild/image.h"
#include "vaqbuild/lexicon.h"
#include "vaqbuild/build_run.h"
#include "testing/db_check.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "testing/test_files.h"


using testing::Eq;
using testing::ExitedWithCode;

namespace {

TextStream g_stream;

std::string ManyWords(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "word" + std::to_string(100000 + i) + "\n";
    return s;
}

// The image is made for two empty files: 4656 bytes.  Each list then turns
// out larger than that when it is read.
TEST(ImageDeathTest, AGrownInputIsReportedBeforeAnyWritePastTheImage) {
    struct Case {
        const char* what;
        std::string dictionary, common, err;
    } cases[] = {
        {"common words", "", ManyWords(6000),
         "File VAQ_COMMONWORDS.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n"},
        {"dictionary", ManyWords(2000), "",
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", c.dictionary);
        WriteFile(dir / "VAQ_COMMONWORDS.TXT", c.common);
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0) std::abort();
                CreateImage(0, 0);
                OpenTextStream(&g_stream, "VAQ_COMMONWORDS.TXT", "%s");
                BuildCommonWords(&g_stream);
                OpenTextStream(&g_stream, "VAQ_DICTIONARY.TXT", "%s");
                BuildLexicon(&g_stream, LexiconSettings{});
                std::exit(0);
            },
            ExitedWithCode(1), Eq(c.err))
            << c.what;
    }
}

// The dictionary passes are built twice, for SSE2 and for AVX2; both must
// write the same database and print the same lines.
// Every word byte, upper case where there is one, behind a common prefix.
std::string EveryWordByte() {
    std::map<unsigned char, unsigned char> byFolded;
    for (unsigned c = 0x21; c < 256; ++c) {
        unsigned char f = FoldChar(static_cast<unsigned char>(c));
        if (!byFolded.count(f) || c != f) byFolded[f] = static_cast<unsigned char>(c);
    }
    std::string s;
    for (auto [folded, c] : byFolded) s += std::string("w") + static_cast<char>(c) + "tail\n";
    return s;
}

struct ChildBuild {
    std::string database, out;
};

// Builds the lists in a child process, as a failed build ends its process,
// after setUp has chosen the paths of the passes there.
template <typename SetUp>
ChildBuild BuildInChild(const std::string& dictionary, const std::string& common, SetUp setUp) {
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0 || !freopen("out.txt", "w", stdout)) std::abort();
            LexiconSettings settings;
            setUp(settings);
            BuildDatabase(settings);
            std::fflush(stdout);
            std::_Exit(0);
        },
        ExitedWithCode(0), "");
    return {ReadFile(dir / "VAQDIC.DIC"), ReadFile(dir / "out.txt")};
}

// Three reads of words of every length, each word a rising number and then
// word bytes in turn, every byte from 0x21 up among them, so that words of
// all lengths start at every offset of the 64-byte windows the parts are
// scanned in, some with a CR or a remark after them.
std::string WordsOfEveryByteInParts() {
    std::string s;
    unsigned next = 0x21;
    for (unsigned i = 0; s.size() < 3 * kTextReadLength; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%07u", i);
        s += number;
        for (unsigned k = 0; k < i % 25; ++k) {
            s += static_cast<char>(next);
            next = next == 0xFF ? 0x21 : next + 1;
        }
        s += i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\tremark\n" : "\n";
    }
    return s;
}

// Words that agree on their first 10 to 29 bytes, so that the first byte
// that differs, and the shorter word's end, fall on each byte from 10 to 31
// of the block: in the first or the second half of it, or on the cut.
std::string WordsOfLongPrefixes() {
    std::string s;
    for (int common = 10; common <= 29; ++common) {
        char group[8];
        std::snprintf(group, sizeof group, "g%02d", common);
        std::string prefix = std::string(group).append(static_cast<size_t>(common) - 3, 'a');
        s += prefix + "\n";
        for (int i = 0; i < 100; ++i) {
            char tail[8];
            std::snprintf(tail, sizeof tail, "%02d", i);
            s += prefix + tail + "\n";
        }
    }
    return s;
}

TEST(LexiconDeathTest, BothInstructionSetsBuildTheSameDatabase) {
    if (!ProcessorHasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    std::vector<std::pair<std::string, std::string>> lists = {{EveryWordByte(), "\xc0\xdf\x8a\n"},
                                                              {WordsOfEveryByteInParts(), "a\n"},
                                                              {WordsOfLongPrefixes(), "a\n"}};
    for (unsigned seed = 1; seed <= 4; ++seed) lists.push_back(RandomLists(seed, 3000 * seed));
    for (const auto& [dictionary, common] : lists) {
        ChildBuild builds[2];
        // Pass 1 in parts whatever the size: a list of more than one read
        // is taken in parts but for its last read.
        for (int avx2 = 0; avx2 < 2; ++avx2)
            builds[avx2] = BuildInChild(dictionary, common, [avx2](LexiconSettings& s) {
                s.allowAvx2 = avx2 == 1;
                s.pass1InPartsFrom = 0;
            });
        EXPECT_TRUE(builds[0].database == builds[1].database);
        EXPECT_TRUE(builds[1].database == ModelBuildDatabase(dictionary, common).database);
        EXPECT_THAT(ReadDatabase(builds[1].database).problems, testing::IsEmpty());
        EXPECT_EQ(builds[0].out, builds[1].out);
        EXPECT_THAT(builds[0].out, testing::HasSubstr("Successful completion!"));
    }
}

// Pass 1 takes every read in parts but the last, on workers that no longer
// run once the build is done; a read with a problem in it goes to the single
// loop, and with it every read after it.
TEST(LexiconDeathTest, Pass1TakesItsReadsInPartsUpToAProblem) {
    // 4.1 reads of lines of 9 bytes.
    const uint32_t readLength = kTextReadLength + kTextLookahead;
    std::string plain;
    for (uint32_t i = 0; i < readLength / 9 * 41 / 10; ++i) plain += 'w' + std::to_string(1000000 + i) + '\n';
    struct Case {
        const char* what;
        std::string dictionary;
        int exitCode;
        uint32_t readsInParts;
    } cases[] = {
        // Five reads, the fifth short, then one more that finds the end.
        {"valid", plain, 0, 5},
        // Out of order in the third read.
        {"a problem", plain.substr(0, 2 * readLength + 1000) + "a\n" + plain.substr(2 * readLength + 1000), 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", c.dictionary);
        WriteFile(dir / "VAQ_COMMONWORDS.TXT", "a\n");
        const uint32_t expected = c.readsInParts;
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0 || !freopen("out.txt", "w", stdout)) std::abort();
                LexiconSettings settings;
                settings.pass1InPartsFrom = 0;
                settings.pass1PartLength = 1000;
                settings.pass1Workers = 2;
                if (c.exitCode == 0) {
                    BuildDatabase(settings);
                } else {
                    // The failed run ends in the finish; check the count there.
                    std::atexit([] { if (g_pass1ReadsInParts != 2 || PlatWorkersRunning() != 0) std::_Exit(3); });
                    BuildDatabase(settings);
                }
                std::_Exit(g_pass1ReadsInParts == expected && PlatWorkersRunning() == 0 ? 0 : 3);
            },
            ExitedWithCode(c.exitCode), "");
    }
}

// A harness runs build after build in one process: the workers of each pass
// 1 take the jobs of that pass only, and every build ends.
TEST(LexiconDeathTest, BuildAfterBuildInOneProcessEachEnds) {
    // 1.4 reads.
    std::string plain;
    for (uint32_t i = 0; i < kTextReadLength / 9 * 14 / 10; ++i) plain += 'w' + std::to_string(1000000 + i) + '\n';
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", plain);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "a\n");
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0 || !freopen("out.txt", "w", stdout)) std::abort();
            alarm(60);  // a build that never ends fails the test instead of hanging it
            LexiconSettings settings;
            settings.pass1InPartsFrom = 0;
            settings.pass1PartLength = 500;
            settings.pass1Workers = 3;
            for (int i = 0; i < 30; ++i) {
                std::remove("VAQDIC.DIC");
                BuildDatabase(settings);
                if (g_pass1ReadsInParts != 2 || PlatWorkersRunning() != 0) std::_Exit(3);
            }
            std::_Exit(0);
        },
        ExitedWithCode(0), "");
}

// Ascending words up to byte `at` exactly, the last line padded with blanks
// to end there, then tail: so that tail starts at a chosen byte.
std::string UpTo(size_t at, const std::string& tail) {
    std::string s;
    char line[16];
    for (int i = 0; s.size() + 9 + 40 < at; ++i) {
        snprintf(line, sizeof line, "w%07d\n", i);
        s += line;
    }
    s += 'x';
    s.append(at - s.size() - 1, ' ');
    s += '\n';
    s += tail;
    return s;
}

// Pass 2 reads the bytes of pass 1 and moves the pass-1 lexicon into place
// instead of parsing again; it must leave what a pass 2 that parses every
// line leaves, and what the plain model of the build gives: the same file
// and the same lines, progress lines included, whatever the last line, the
// line ends, Ctrl-Z or the refills (several, with lines across them).
TEST(LexiconDeathTest, VerifyingPass2BuildsWhatTheFullPass2Builds) {
    std::string hundred;
    for (int i = 0; i < 99; ++i) {
        hundred += 'w';
        hundred += std::to_string(1000 + i);
        hundred += '\n';
    }
    std::vector<std::pair<std::string, std::string>> lists = {
        {"", ""},
        {"\n\n \r\n", ""},
        {"apple\nBanana\ncherry", "The\na\n"},
        {"apple\r\nb\r", ""},
        {"apple\nb\x1a" "a\n", ""},
        {"apple\n\x1a", ""},
        {hundred + "x", ""},
        {hundred + "x\n\x1a" "a", ""},
        {hundred + "\x1a", ""},
        {EveryWordByte(), "\xc0\xdf\x8a\n"},
        {Words(16, 31), ""},
    };
    // The first read of a pass takes a read and a line's lookahead: line
    // ends, a Ctrl-Z, a NUL and the end of the file on both sides of where
    // it ends.
    const size_t firstRead = kTextReadLength + kTextLookahead;
    for (const auto& [at, tail] : std::vector<std::pair<size_t, std::string>>{
             {firstRead - 2, "y\r\nz\n"},   // a CR LF split by the read
             {firstRead - 1, "y\r\nz\n"},   // a CR LF as the second read's first bytes
             {firstRead, "y\nz\n"},          // a line starting the second read
             {firstRead - 1, "\x1a" "a\n"},  // a Ctrl-Z ending the first read
             {firstRead, "\x1a" "a\n"},      // a Ctrl-Z starting the second read
             {firstRead, std::string("y\0z\nz\n", 6)},  // a NUL in the second read's first line
             {firstRead - 1, "y"},           // the file ends with the read, no line end
             {firstRead, ""},                // the file ends with the read, a line end
             {firstRead + 1, ""},
         })
        lists.push_back({UpTo(at, tail), ""});
    for (unsigned seed = 1; seed <= 3; ++seed) lists.push_back(RandomLists(seed, 20000 * seed));
    for (const auto& [dictionary, common] : lists) {
        SCOPED_TRACE(dictionary.substr(0, 40) + "... " + std::to_string(dictionary.size()) + " bytes");
        ChildBuild verifying = BuildInChild(dictionary, common, [](LexiconSettings& s) { s.verifyingPass2 = true; });
        ChildBuild full = BuildInChild(dictionary, common, [](LexiconSettings& s) { s.verifyingPass2 = false; });
        ChildBuild overflowing = BuildInChild(dictionary, common, [](LexiconSettings& s) { s.refillMarkLimit = 1; });
        ChildBuild readingAhead = BuildInChild(dictionary, common, [](LexiconSettings& s) { s.pass2AheadFrom = 0; });
        ModelBuild model = ModelBuildDatabase(dictionary, common);
        EXPECT_TRUE(verifying.database == model.database);
        EXPECT_TRUE(full.database == model.database);
        EXPECT_TRUE(overflowing.database == model.database);
        EXPECT_TRUE(readingAhead.database == model.database);
        EXPECT_TRUE(verifying.out + "\nPress RETURN to finish:" == model.out) << "output differs from the model";
        EXPECT_TRUE(full.out == verifying.out);
        EXPECT_TRUE(overflowing.out == verifying.out);
        EXPECT_TRUE(readingAhead.out == verifying.out);
    }
}

// Threads make the image's pages ahead of the build.  None may outlive the
// run, whichever way it ends: the success path, the finish prompt after a
// failure, or the immediate exit on a too-long line in pass 1.  The lists
// are large, so that the makers are still at work when an early failure
// ends the run; the child's exit status tells whether one still ran then.
TEST(PageMakersDeathTest, NoneOutlivesTheRun) {
    std::string filler;
    for (int i = 0; filler.size() < 24000000; ++i) {
        filler += 'x';
        filler += std::to_string(1000000 + i);
        filler += '\n';
    }
    struct Case {
        const char* what;
        std::string dictionary;
        bool succeeds;
    } cases[] = {
        {"success", filler, true},
        {"a word out of order, then the prompt", "b\na\n" + filler, false},
        {"a too-long line in pass 1, then the immediate exit", "a\n" + std::string(90, 'b') + "\n" + filler, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", c.dictionary);
        WriteFile(dir / "VAQ_COMMONWORDS.TXT", "");
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0 || !freopen("/dev/null", "w", stdout) ||
                    !freopen("/dev/null", "r", stdin))
                    std::abort();
                std::atexit([] {
                    if (PlatPageMakersRunning() != 0) std::_Exit(3);
                });
                BuildDatabase(LexiconSettings{});
                std::_Exit(PlatPageMakersRunning() == 0 ? 0 : 3);
            },
            ExitedWithCode(c.succeeds ? 0 : 1), "");
    }
}

// Stopping the page makers is prompt: they are told to stop and finish the
// chunk in hand, rather than make every page of the image first.  A
// gigabyte of fresh memory, stopped at once, has only a few chunks made.
TEST(PageMakers, StopAtOnce) {
#if defined(__SANITIZE_THREAD__)
    // There a thread takes so long to start that the first maker has made
    // an eighth of the memory before the stop can come.
    GTEST_SKIP() << "thread starts are too slow under the thread sanitizer";
#endif
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "one processor: the image is made at once, with no makers to stop";
    const size_t size = size_t{1} << 30;
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(base, MAP_FAILED);
    PlatStartPageMakers(base, static_cast<uint32_t>(size - 4096));
    PlatStopPageMakers();
    EXPECT_EQ(PlatPageMakersRunning(), 0u);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(size / page);
    ASSERT_EQ(mincore(base, size, resident.data()), 0);
    size_t made = 0;
    for (unsigned char r : resident) made += r & 1;
    EXPECT_LT(made * page, size / 4) << made * page << " bytes made before the makers stopped";
    munmap(base, size);
}

}  // namespace
