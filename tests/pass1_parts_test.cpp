// Pass 1 in parts on several threads against the single loop: the same
// standard output (progress lines included), standard error, status and
// file, whatever the lists hold and wherever it falls against the cuts
// between the parts and the ends of the reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "testing/platform_expect.h"
#include "testing/random_lists.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"
#include "vaqbuild/line_reader.h"

namespace {

struct Build {
    ToolRun run;
    bool exists = false;
    std::string database;
};

Build RunBuild(const std::string& dictionary, const std::string& common, const std::vector<std::string>& env) {
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
    ToolOptions options;
    options.withFaults = true;
    options.env = env;
    Build b;
    b.run = RunTool(dir.path(), options);
    b.exists = FileExists(dir / "VAQDIC.DIC");
    if (b.exists) b.database = ReadFile(dir / "VAQDIC.DIC");
    return b;
}

const std::vector<std::string> kSingleLoop = {"VAQ_PASS1_PARTS=0"};

struct BuildPair {
    Build single;
    Build inParts;
};

// Holds a build in parts against the single loop, field by field.
void ExpectTheSame(const BuildPair& pair) {
    const Build& single = pair.single;
    const Build& inParts = pair.inParts;
    EXPECT_EQ(inParts.run.status, single.run.status);
    EXPECT_EQ(inParts.run.err, single.run.err);
    // Standard output holds thousands of progress lines: too long to show.
    EXPECT_TRUE(inParts.run.out == single.run.out) << "standard output differs";
    EXPECT_EQ(inParts.exists, single.exists);
    EXPECT_TRUE(inParts.database == single.database) << "the file left behind differs";
}

// Both builds of each dictionary, four dictionaries at a time: each build is
// a process of its own, and a small one spends most of its time starting.
std::vector<BuildPair> BuildEachBothWays(const std::vector<std::string>& dictionaries, const std::string& common,
                                         const std::vector<std::string>& parts) {
    std::vector<BuildPair> built(dictionaries.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next++) < dictionaries.size();)
            built[i] = {RunBuild(dictionaries[i], common, kSingleLoop), RunBuild(dictionaries[i], common, parts)};
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back(work);
    for (std::thread& t : threads) t.join();
    return built;
}

std::string Ascending(const char* prefix, int from, int n) {
    std::string s;
    char line[32];
    for (int i = from; i < from + n; ++i) {
        snprintf(line, sizeof line, "%s%07d\n", prefix, i);
        s += line;
    }
    return s;
}

// Lists of several reads, valid and broken, in parts of several sizes, on
// workers and on the building thread alone.
TEST(Pass1Parts, BuildAsTheSingleLoopBuilds) {
    const std::string plain = Ascending("w", 0, 400000);  // 3.6 MB, 4 reads
    std::string crlf;
    for (char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto at = [&](size_t line) { return line * 9; };
    // Blank lines of `blanks` bytes in all before the words, chosen so that
    // the first read, taken up to the first line end at or past byte
    // kTextReadLength, holds a multiple of 512 words of 9 bytes: its entries
    // end exactly on a block boundary (for reads of 1 MiB, 115712 words
    // after 7169 bytes of blanks).  9 bytes of blanks more or less make a
    // word fewer or more.
    auto wordsInFirstRead = [](size_t blanks) { return (kTextReadLength - 8 - blanks + 8) / 9 + 1; };
    size_t exact = 4000;
    while (wordsInFirstRead(exact) % 512 != 0) ++exact;
    auto blanksThenWords = [&](size_t blanks) {
        std::string s;
        for (; blanks > 78; blanks -= 78) s += std::string(77, ' ') + "\n";
        return s + std::string(blanks - 1, ' ') + "\n" + plain;
    };
    struct Case {
        const char* what;
        std::string dictionary;
    } cases[] = {
        {"line feeds", plain},
        {"CR LF", crlf},
        {"random words, remarks, blank lines, both line ends", RandomLists(7, 300000).first},
        // A NUL ends a line's text: after a word, and before one, which
        // leaves the line without a word.
        {"long lines, NULs, lone CR, tabs",
         plain.substr(0, at(1000)) + "w0000999a" + std::string(60, ' ') + "remark\n" + "w0000999b\0junk\n" +
             "w0000999c\rjunk\n\t\tw0000999d\t1\n" + std::string(" \0w0000999e\n", 12) + plain.substr(at(1000))},
        {"out of order in the middle", plain.substr(0, at(200000)) + "a\n" + plain.substr(at(200000))},
        // Lower where it first differs from the word before, higher after.
        {"out of order, then higher", plain.substr(0, at(200000)) + "w0199998z\n" + plain.substr(at(200000))},
        {"a word twice", plain.substr(0, at(300001)) + plain.substr(at(300000))},
        {"a word too long", plain.substr(0, at(123456)) + std::string(32, 'w') + "\n" + plain.substr(at(123456))},
        {"a line too long", plain.substr(0, at(234567)) + "w0234566x" + std::string(72, ' ') + "\n" +
                                plain.substr(at(234567))},
        {"a Ctrl-Z in the middle", plain.substr(0, at(345678)) + "\x1a" + plain.substr(at(345678))},
        // The flag of bytes above 0x7F from one word inside a part.
        {"one word above 0x7F", plain.substr(0, at(123456)) + "w0123456\xe9\n" + plain.substr(at(123457))},
        {"one word above 0x7F in its second half",
         plain.substr(0, at(123456)) + "w0123456abcdefghijklmnop\xe9\n" + plain.substr(at(123457))},
        {"the last line without its end", plain + "x"},
        {"the first read's entries ending on a block boundary", blanksThenWords(exact)},
        {"a word more", blanksThenWords(exact - 9)},
        {"a word fewer", blanksThenWords(exact + 9)},
    };
    const std::vector<std::vector<std::string>> settings = {
        {"VAQ_PASS1_PARTS=8192", "VAQ_PASS1_WORKERS=3"},
        {"VAQ_PASS1_PARTS=100", "VAQ_PASS1_WORKERS=7"},
        {"VAQ_PASS1_PARTS=5000", "VAQ_PASS1_WORKERS=0"},
        // The SSE2 build's parts, where the processor has AVX2.
        {"VAQ_PASS1_PARTS=8192", "VAQ_PASS1_WORKERS=3", "VAQ_AVX2=0"},
    };
    std::vector<std::string> dictionaries;
    for (const Case& c : cases) dictionaries.push_back(c.dictionary);
    for (const auto& s : settings) {
        std::string setting;
        for (const std::string& one : s) setting += one + " ";
        SCOPED_TRACE(setting);
        std::vector<BuildPair> built = BuildEachBothWays(dictionaries, "a\nThe\n", s);
        for (size_t i = 0; i < built.size(); ++i) {
            SCOPED_TRACE(cases[i].what);
            ExpectTheSame(built[i]);
        }
    }
}

// Pass 2 of a valid list verifies every read against the digest pass 1
// made of it, however pass 1 took the lines: none is parsed again.
TEST(Pass1Parts, Pass2VerifiesEveryReadOfAValidList) {
    // 3.6 MB: 3 full reads of 1 MiB, a short one and the one that finds
    // the end.
    static_assert(kTextReadLength == 1u << 20);
    const std::string plain = Ascending("w", 0, 400000);
    const std::vector<std::vector<std::string>> settings = {
        kSingleLoop,
        {"VAQ_PASS1_PARTS=8192", "VAQ_PASS1_WORKERS=3"},
        {"VAQ_PASS1_PARTS=5000", "VAQ_PASS1_WORKERS=0"},
    };
    for (std::vector<std::string> env : settings) {
        SCOPED_TRACE(env[0]);
        TempDir logs;
        // The single loop takes no read in parts; in parts, all but the
        // last are.
        const bool single = env == kSingleLoop;
        env.push_back("VAQ_FAULT_LOG=" + (logs / "log"));
        Build b = RunBuild(plain, "a\n", env);
        EXPECT_THAT(b.run.out, testing::HasSubstr("Successful completion!"));
        const std::string log = ReadFile(logs / "log");
        EXPECT_THAT(log, testing::HasSubstr("pass 2 verified 5 reads"));
        EXPECT_THAT(log, testing::HasSubstr(single ? "pass 1 took 0 reads in parts" : "pass 1 took 4 reads in parts"));
    }
}

// What the lines can hold, placed so that it starts on, just before and just
// after a cut between two parts of 64 bytes, and the start and the end of
// the first read's last line.
TEST(Pass1Parts, WhatFallsOnTheCutsAndTheEndsOfTheReads) {
    struct Feature {
        const char* what;
        std::string line;
    } features[] = {
        {"CR LF", "bx\r\n"},
        {"lone CR", "bx\rjunk\n"},
        {"NUL", std::string("bx\0junk\n", 8)},
        {"Ctrl-Z", "bx\x1a" "junk\n"},
        {"blank lines", "\n  \r\n"},
        {"a long line", std::string("bx").append(66, ' ') + "remark\n"},
        {"a line too long", std::string("bx").append(78, ' ') + "\n"},
        {"a word too long", std::string("b").append(31, 'x') + "\n"},
        {"out of order", "a0\n"},
    };
    // The line starting at byte `start`: a first line of blanks to set the
    // offset modulo 9, lines of 9 bytes, the feature, and lines after it.
    auto placed = [](size_t start, const std::string& line) {
        size_t pad = (start - 2) % 9;
        std::string s = std::string("a").append(pad, ' ') + "\n";
        s += Ascending("b", 0, static_cast<int>((start - s.size()) / 9));
        return s + line + Ascending("c", 0, 60);
    };
    // The cuts in parts of 64 bytes; the read's end in parts of a size that
    // lets a read of 1 MiB be taken in a few hundred.
    const size_t firstRead = kTextReadLength + kTextLookahead;
    std::vector<size_t> atCuts, atReadEnd;
    for (size_t d = 0; d <= 24; ++d) atCuts.push_back(64 - 12 + d);      // the first cut
    for (size_t d = 0; d <= 24; ++d) atCuts.push_back(128 - 12 + d);     // the second
    for (size_t d = 0; d <= 20; ++d) atReadEnd.push_back(firstRead - 81 - 10 + d);  // the read's last line
    for (size_t d = 0; d <= 12; ++d) atReadEnd.push_back(firstRead - 6 + d);  // the read's end
    const std::vector<std::pair<std::vector<size_t>, std::vector<std::string>>> groups = {
        {atCuts, {"VAQ_PASS1_PARTS=64", "VAQ_PASS1_WORKERS=3"}},
        {atReadEnd, {"VAQ_PASS1_PARTS=4000", "VAQ_PASS1_WORKERS=3"}},
    };
    for (const Feature& f : features) {
        SCOPED_TRACE(f.what);
        for (const auto& [starts, parts] : groups) {
            std::vector<std::string> dictionaries;
            for (size_t start : starts) {
                dictionaries.push_back(placed(start, f.line));
                ASSERT_EQ(dictionaries.back().substr(start, f.line.size()), f.line);
            }
            std::vector<BuildPair> built = BuildEachBothWays(dictionaries, "a\n", parts);
            for (size_t i = 0; i < starts.size(); ++i) {
                SCOPED_TRACE("starting at byte " + std::to_string(starts[i]));
                ExpectTheSame(built[i]);
            }
        }
    }
}

}  // namespace
