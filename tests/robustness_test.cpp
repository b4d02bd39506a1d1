// Failing system calls and inputs that change under the build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "testing/db_check.h"
#include "testing/platform_expect.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"
#include "vaqbuild/line_reader.h"

namespace fs = std::filesystem;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string kPrompt = "\nPress RETURN to finish:";
const std::string kSuccess = "Successful completion!";

uint64_t ImageSize(uint64_t dict, uint64_t common) {
    return common + 6 * (dict / 512 + 512) + 560 + dict + 1024;
}

// A dictionary that takes several reads of the buffer in each pass.
std::string BigDictionary() {
    std::string s;
    char line[32];
    for (int i = 0; s.size() < 2600000; ++i) {
        snprintf(line, sizeof line, "w%07d\r\n", i);
        s += line;
    }
    return s;
}

struct FaultRun {
    ToolRun run;
    std::string injected;  // the call that failed; empty when none did
    std::string database;  // empty when there is no file
    bool exists;
};

FaultRun RunWithFault(const std::string& dictionary, const std::string& common, long at,
                      const std::string& existing = "", const std::vector<std::string>& settings = {}) {
    TempDir dir;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
    if (!existing.empty()) WriteFile(dir / "VAQDIC.DIC", existing);
    TempDir logDir;
    ToolOptions options;
    options.withFaults = true;
    options.env = {"VAQ_FAULT_AT=" + std::to_string(at), "VAQ_FAULT_LOG=" + (logDir / "log")};
    options.env.insert(options.env.end(), settings.begin(), settings.end());
    FaultRun r;
    r.run = RunTool(dir.path(), options);
    std::istringstream log(ReadFile(logDir / "log"));
    for (std::string word; log >> word;)
        if (word == "fault") log >> word >> r.injected;
    r.exists = FileExists(dir / "VAQDIC.DIC");
    if (r.exists) r.database = ReadFile(dir / "VAQDIC.DIC");
    return r;
}

// The ways the passes can run: pass 2 reading the bytes of pass 1 without
// parsing them again, parsing in full, and parsing in full because pass 1
// made more refills than it could note; pass 1 in parts of 64 bytes on
// worker threads, and pass 2 making its reads ahead on a worker, whatever
// the dictionary's size.
const char* const kPassSettings[] = {"VAQ_FULL_PASSES=0", "VAQ_FULL_PASSES=1", "VAQ_REFILL_MARKS=0",
                                     "VAQ_PASS1_PARTS=64", "VAQ_PASS2_AHEAD=1"};

// A run whose input is replaced at the replaceAt-th open for reading.
FaultRun RunReplaced(const std::string& dictionary, const std::string& common, const std::string& replacement,
                     int replaceAt, const std::string& setting) {
    TempDir dir, spare;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", dictionary);
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", common);
    WriteFile(spare / "replacement", replacement);
    ToolOptions options;
    options.withFaults = true;
    options.env = {"VAQ_REPLACE_AT=" + std::to_string(replaceAt), "VAQ_REPLACE_WITH=" + (spare / "replacement"),
                   setting};
    FaultRun r;
    r.run = RunTool(dir.path(), options);
    r.exists = FileExists(dir / "VAQDIC.DIC");
    if (r.exists) r.database = ReadFile(dir / "VAQDIC.DIC");
    return r;
}

// Steps the failing call from the first upward until a run meets none.  Each
// failure must end the run with a report and the prompt, never with the
// success line, and leave the file in one of the states a failed run may
// leave; a failed close of an input, which the build ignores, must leave the
// run exactly as it is without the fault.
TEST(FaultInjection, EveryFailingCallEndsTheRunWithAReport) {
    const std::string dictionary = BigDictionary(), common = "The\na\n";
    FaultRun clean = RunWithFault(dictionary, common, 0);
    ASSERT_THAT(clean.run.out, HasSubstr(kSuccess));
    ASSERT_THAT(ReadDatabase(clean.database).problems, testing::IsEmpty());
    const uint64_t fullSize = ImageSize(dictionary.size(), common.size());
    int failures = 0, opens = 0;
    long createdBy = 0;
    for (long at = 1;; ++at) {
        FaultRun r = RunWithFault(dictionary, common, at);
        SCOPED_TRACE("call " + std::to_string(at) + ": " + r.injected);
        if (r.injected.empty()) {
            EXPECT_EQ(r.run.out, clean.run.out);
            break;
        }
        ASSERT_LT(at, 1000) << "the countdown never ran out";
        if (r.injected == "PlatClose(read)") {
            EXPECT_EQ(r.run.out, clean.run.out);
            EXPECT_EQ(r.run.err, clean.run.err);
            EXPECT_TRUE(r.database == clean.database);
            continue;
        }
        ++failures;
        EXPECT_EQ(r.run.status, 1);
        EXPECT_THAT(r.run.out, Not(HasSubstr(kSuccess)));
        EXPECT_THAT(r.run.out, EndsWith(kPrompt));
        const std::string ioError = SystemErrorLine(5, "Input/output error", 1117, "I/O device error.");
        if (r.injected == "PlatOpenRead") {
            // The opens come in a fixed order: each input is measured, then
            // opened as a text stream; the dictionary is opened again
            // between its passes.  A failed reopen has no system text.
            const std::string reportOfOpen[] = {
                "Error opening VAQ_DICTIONARY.TXT\n" + ioError,
                "Error reopening main lexical file VAQ_DICTIONARY.TXT.\n",
                "Error opening VAQ_COMMONWORDS.TXT\n" + ioError,
                "Error reopening common word file VAQ_COMMONWORDS.TXT.\n",
                "Error reopening main lexical file VAQ_DICTIONARY.TXT.\n",
            };
            ASSERT_LT(opens, 5) << "an open more than the build makes";
            EXPECT_EQ(r.run.err, reportOfOpen[opens++]);
        } else {
            EXPECT_THAT(r.run.err, EndsWith(ioError));
        }
        // Every run makes the same calls up to its failing one, so the file
        // exists in every run that fails after the call that created it.
        if (r.injected == "PlatCreateNew") createdBy = at;
        bool created = createdBy != 0 && at > createdBy;
        if (r.injected == "PlatCreateMapping")
            EXPECT_EQ(r.database, "");
        else if (r.injected == "PlatClose")
            EXPECT_TRUE(r.database == clean.database) << "closing the finished file";
        else if (created)
            EXPECT_EQ(r.database.size(), fullSize);
        else
            EXPECT_FALSE(r.exists);
    }
    EXPECT_GT(failures, 15);
    EXPECT_EQ(opens, 5);
}

// Steps the failing call from the first upward under two settings of the
// passes that must make the very same calls: each failure must fail the same
// call in both, with the same reports and status, and leave the same file
// behind, byte for byte.
void ExpectEveryCallToFailAlike(const std::vector<std::string>& settings, const std::vector<std::string>& reference,
                                const std::string& dictionary = BigDictionary()) {
    const std::string common = "The\na\n";
    for (long at = 1;; ++at) {
        FaultRun r = RunWithFault(dictionary, common, at, "", settings);
        FaultRun ref = RunWithFault(dictionary, common, at, "", reference);
        SCOPED_TRACE("call " + std::to_string(at) + ": " + ref.injected);
        EXPECT_EQ(r.injected, ref.injected);
        EXPECT_EQ(r.run.status, ref.run.status);
        EXPECT_EQ(r.run.err, ref.run.err);
        EXPECT_TRUE(r.run.out == ref.run.out) << "standard output differs";
        EXPECT_EQ(r.exists, ref.exists);
        EXPECT_TRUE(r.database == ref.database) << "the file left behind differs";
        if (r.injected.empty() && ref.injected.empty()) break;
        ASSERT_LT(at, 1000) << "the countdown never ran out";
    }
}

// Pass 2 verifies the bytes of pass 1 with the very calls a pass 2 that
// parses every line makes, in the same order and sizes: also a failed read
// in the middle of pass 2, when the pass that parses has written part of
// the final lexicon, and a failed finish, which leaves what lies past the
// lexicon, leave the same file.
TEST(FaultInjection, TheVerifyingPass2FailsAsTheFullPass2) {
    ExpectEveryCallToFailAlike({"VAQ_FULL_PASSES=0"}, {"VAQ_FULL_PASSES=1"});
}

// Pass 2 making its reads ahead on a worker while the lexicon moves makes
// the same calls too, and reports a failed read after the same move.
TEST(FaultInjection, Pass2ReadingAheadFailsAsTheFullPass2) {
    ExpectEveryCallToFailAlike({"VAQ_PASS2_AHEAD=1"}, {"VAQ_FULL_PASSES=1"});
}

// Pass 1 in parts makes the very calls of the single loop, in the same order
// and sizes, its next read while the lines of one are taken: a failed read
// is reported where the single loop reports it.
TEST(FaultInjection, Pass1InPartsFailsAsTheSingleLoop) {
    ExpectEveryCallToFailAlike({"VAQ_PASS1_PARTS=3000"}, {"VAQ_PASS1_PARTS=0"});
}

// The same without AVX2, where the parts are taken from folded bytes, on
// words of capitals: a failed read of pass 2 leaves the file with the bytes
// that the block of the last word of a read left past it, which must be
// the folded bytes that the single loop leaves there.
TEST(FaultInjection, Pass1InPartsWithoutAvx2FailsAsTheSingleLoop) {
    std::string capitals;
    char line[32];
    for (int i = 0; capitals.size() < 2600000; ++i) {
        snprintf(line, sizeof line, "W%07d\xc0\x8a%s\n", i, i % 3 ? "" : "\tZ\x9f");
        capitals += line;
    }
    ExpectEveryCallToFailAlike({"VAQ_PASS1_PARTS=3000", "VAQ_AVX2=0"}, {"VAQ_PASS1_PARTS=0"}, capitals);
}

TEST(FaultInjection, AnExistingDatabaseIsNeverTouched) {
    const std::string existing = "an earlier database";
    for (long at = 1;; ++at) {
        FaultRun r = RunWithFault("apple\n", "a\n", at, existing);
        SCOPED_TRACE("call " + std::to_string(at) + ": " + r.injected);
        EXPECT_THAT(r.run.out, Not(HasSubstr(kSuccess)));
        EXPECT_EQ(r.database, existing);
        if (r.injected.empty()) break;
        ASSERT_LT(at, 100);
    }
}

// An input replaced while the build runs: after it was measured (open 2 of
// the dictionary, 4 of the common words), or between the dictionary passes
// (open 5).
TEST(ChangingInput, IsReportedAndNeverBuildsADatabase) {
    const std::string abc = "apple\nbanana\ncherry\n";
    auto wordsFrom = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += 'w' + std::to_string(1000000 + i) + '\n';
        return s;
    };
    const std::string manyWords = wordsFrom(3000);
    // n common words of 31 bytes and a last one of `last` bytes.
    auto commonOf = [](int n, size_t last) {
        std::string s;
        for (int i = 0; i < n; ++i) s += std::string(31, 'c') + "\n";
        return s + std::string(last, 'd') + "\n";
    };
    // Common words of blank lines leave the image room for a lexicon far
    // larger than the index reserve of a one-word dictionary was made for.
    const std::string blankLines(400000, '\n');
    struct Case {
        const char* what;
        std::string dictionary, common, replacement;
        int replaceAt;
        std::string err, outEnd;
    } cases[] = {
        {"fewer words in pass 2", abc, "", "apple\nbanana\n", 5,
         "Error: 2nd pass lexlen didn't match first pass.\nheaderptr->lexlen=0x15, (int32)(dicptr - dicbase)=0xe\n",
         "2nd pass. Line=2\n" + kPrompt},
        {"more words in pass 2", abc, "", abc + "date\n", 5,
         "Error: 2nd pass lexlen didn't match first pass.\nheaderptr->lexlen=0x15, (int32)(dicptr - dicbase)=0x1a\n",
         "2nd pass. Line=4\n" + kPrompt},
        {"other blocks, same length", Words(16, 31) + "b\n", "",
         Words(15, 31) + std::string(30, 'z') + "\n{{\n", 5,
         "Error: 2nd pass nidxwds didn't match first pass.\nheaderptr->nidxwds=2, nidxwd=1\n", kPrompt},
        {"a word changed, same lengths", abc, "", "apple\nbanana\ncherri\n", 5,
         "Error: 2nd pass words didn't match first pass.\nFirst different word at line 3 of file VAQ_DICTIONARY.TXT\n",
         kPrompt},
        {"out of order in pass 2", abc, "", "apple\nbanana\naaaaaa\n", 5, "",
         "Words not in alphabetical order.\nWord 'banana' came before 'aaaaaa'\n  at line 3 of file VAQ_DICTIONARY.TXT\n" +
             kPrompt},
        {"out of order after the first word that differs", abc, "", "apple\nbanana\nzzz\nyyy\n", 5, "",
         "Words not in alphabetical order.\nWord 'zzz' came before 'yyy'\n  at line 4 of file VAQ_DICTIONARY.TXT\n" +
             kPrompt},
        {"the first word differs", abc, "", "b\nbanana\ncherry\n", 5,
         "Error: 2nd pass lexlen didn't match first pass.\nheaderptr->lexlen=0x15, (int32)(dicptr - dicbase)=0x11\n",
         kPrompt},
        {"line too long in pass 2", abc, "", "apple\n" + std::string(79, 'x') + "\n", 5,
         "Input line too long. Line 2, file VAQ_DICTIONARY.TXT.", "1st pass. Line=3\n" + kPrompt},
        {"dictionary grown past the image", "", "", manyWords, 2,
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n",
         kPrompt},
        {"dictionary grown past the index reserve", "apple\n", blankLines, wordsFrom(35000), 2,
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the block index reserve of 3072 bytes "
         "has no room for it.\n",
         kPrompt},
        // 23951 such words still fit the reserve with its margin of one
        // entry's 32-byte write; 23952 is the first growth past it.
        {"dictionary grown just past the index reserve", "apple\n", blankLines, wordsFrom(23952), 2,
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the block index reserve of 3072 bytes "
         "has no room for it.\n",
         kPrompt},
        {"dictionary grown until the index and its alignment reach the pass-1 lexicon", "apple\n", blankLines,
         wordsFrom(29000), 2,
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the block index reserve of 3072 bytes "
         "has no room for it.\n",
         kPrompt},
        {"common words grown past the image", "", "", manyWords, 4,
         "File VAQ_COMMONWORDS.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n",
         kPrompt},
        // The common words begin at byte 48 of the 4656: entries of 4607
        // bytes and the closing byte fill the image to its last byte (the
        // lexicon's closing byte then finds no room), one byte more goes
        // past it.
        {"common words grown to the image's last byte", "", "", commonOf(143, 30), 4,
         "File VAQ_DICTIONARY.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n",
         kPrompt},
        {"common words grown one byte past the image", "", "", commonOf(143, 31), 4,
         "File VAQ_COMMONWORDS.TXT has grown since it was measured: the database image of 4656 bytes has no room for it.\n",
         kPrompt},
    };
    for (const Case& c : cases) {
        for (const char* passes : kPassSettings) {
            SCOPED_TRACE(std::string(c.what) + ", " + passes);
            ToolRun run = RunReplaced(c.dictionary, c.common, c.replacement, c.replaceAt, passes).run;
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, c.err);
            EXPECT_THAT(run.out, Not(HasSubstr(kSuccess)));
            EXPECT_THAT(run.out, EndsWith(c.outEnd));
        }
    }
}

// A dictionary of many refills, changed between the passes in its first, a
// middle and its last refill: pass 2 reads the bytes of pass 1 up to the
// refill that differs and parses from there, and must end exactly as a pass
// 2 that parsed every line, with the same lines on both streams (progress
// lines included), the same status and the same file left behind.
TEST(ChangingInput, APass2ThatStopsVerifyingEndsAsTheFullPass2) {
    const std::string big = BigDictionary();
    const size_t lines = big.size() / 10, middle = lines / 2;
    auto lineAt = [&](size_t n) { return big.substr(n * 10, 10); };
    auto replaced = [&](size_t n, const std::string& with) { return big.substr(0, n * 10) + with + big.substr(n * 10 + 10); };
    const std::string order = "Words not in alphabetical order.\n";
    // The first read of a pass takes a read and a line's lookahead: for
    // reads of 1 MiB it ends inside line 104866, after "w010486" of
    // "w0104865\r\n".  A byte changed on either side of that boundary is in
    // another refill; a digit made 0 puts the word out of order.
    const size_t firstRead = kTextReadLength + kTextLookahead;
    const size_t boundaryLine = firstRead / 10, boundaryOffset = firstRead % 10;
    ASSERT_TRUE(boundaryOffset >= 2 && boundaryOffset <= 7);
    auto changedAt = [&](size_t offset) {
        std::string s = big;
        EXPECT_NE(s[boundaryLine * 10 + offset], '0');
        s[boundaryLine * 10 + offset] = '0';
        return s;
    };
    auto changedWord = [&](size_t offset) { return changedAt(offset).substr(boundaryLine * 10, 8); };
    const std::string acrossTheBoundary = order + "Word '" + lineAt(boundaryLine - 1).substr(0, 8) +
                                          "' came before '%s'\n  at line " + std::to_string(boundaryLine + 1) +
                                          " of file VAQ_DICTIONARY.TXT\n";
    auto withWord = [&](const std::string& word) {
        std::string s = acrossTheBoundary;
        return s.replace(s.find("%s"), 2, word);
    };
    struct Case {
        const char* what;
        std::string replacement, err, outHas;
    } cases[] = {
        {"first word changed, same length", replaced(0, "v0000000\r\n"),
         "Error: 2nd pass words didn't match first pass.\nFirst different word at line 1 of file VAQ_DICTIONARY.TXT\n",
         "2nd pass. Line=" + std::to_string(lines) + "\n"},
        {"middle word out of order", replaced(middle, lineAt(middle - 1)), "",
         order + "Word '" + lineAt(middle - 1).substr(0, 8) + "' came before '" + lineAt(middle - 1).substr(0, 8) +
             "'\n  at line " + std::to_string(middle + 1) + " of file VAQ_DICTIONARY.TXT\n"},
        {"middle word longer", replaced(middle, lineAt(middle).substr(0, 8) + "x\r\n"),
         "Error: 2nd pass lexlen didn't match first pass.\n", ""},
        {"last word changed", replaced(lines - 1, "x9999999\r\n"),
         "Error: 2nd pass words didn't match first pass.\nFirst different word at line " + std::to_string(lines) +
             " of file VAQ_DICTIONARY.TXT\n",
         ""},
        {"a line more", big + "x\n", "Error: 2nd pass lexlen didn't match first pass.\n",
         "2nd pass. Line=" + std::to_string(lines + 1) + "\n"},
        {"the last line gone", big.substr(0, big.size() - 10), "Error: 2nd pass lexlen didn't match first pass.\n",
         "2nd pass. Line=" + std::to_string(lines - 1) + "\n"},
        {"cut in the middle, the last line without its end", big.substr(0, middle * 10) + "x",
         "Error: 2nd pass lexlen didn't match first pass.\n",
         "2nd pass. Line=" + std::to_string(middle + 1) + "\n"},
        {"a word across the first two reads changed before their boundary", changedAt(boundaryOffset - 1), "",
         withWord(changedWord(boundaryOffset - 1))},
        {"a word across the first two reads changed after their boundary", changedAt(boundaryOffset), "",
         withWord(changedWord(boundaryOffset))},
        {"a Ctrl-Z in the middle, which ends the text", replaced(middle, "\x1a" + lineAt(middle).substr(1)),
         "Error: 2nd pass lexlen didn't match first pass.\n", "2nd pass. Line=" + std::to_string(middle) + "\n"},
        {"a too-long line in the middle", replaced(middle, std::string(79, 'w') + "\n"),
         "Input line too long. Line " + std::to_string(middle + 1) + ", file VAQ_DICTIONARY.TXT.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FaultRun> runs;
        for (const char* passes : kPassSettings) runs.push_back(RunReplaced(big, "a\n", c.replacement, 5, passes));
        const ToolRun& run = runs[0].run;
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, testing::StartsWith(c.err));
        // Standard output holds thousands of progress lines: too long to show.
        EXPECT_TRUE(run.out.find(c.outHas) != std::string::npos) << c.outHas;
        EXPECT_TRUE(run.out.find(kSuccess) == std::string::npos);
        EXPECT_TRUE(run.out.ends_with(kPrompt));
        for (size_t i = 1; i < runs.size(); ++i) {
            SCOPED_TRACE(kPassSettings[i]);
            EXPECT_EQ(runs[i].run.status, run.status);
            EXPECT_EQ(runs[i].run.err, run.err);
            EXPECT_TRUE(runs[i].run.out == run.out) << "standard output differs";
            EXPECT_TRUE(runs[i].database == runs[0].database) << "the file left behind differs";
        }
    }
}

TEST(ChangingInput, GrowthThatFitsTheImageBuildsTheNewContent) {
    // The last growth that fits the index reserve, under every way of
    // taking the passes.
    {
        std::string grown;
        for (int i = 0; i < 23951; ++i) grown += 'w' + std::to_string(1000000 + i) + '\n';
        for (const char* passes : kPassSettings) {
            SCOPED_TRACE(passes);
            FaultRun r = RunReplaced("apple\n", std::string(400000, '\n'), grown, 2, passes);
            EXPECT_EQ(r.run.err, "");
            EXPECT_THAT(r.run.out, HasSubstr(kSuccess));
        }
    }
    TempDir dir, spare;
    WriteFile(dir / "VAQ_DICTIONARY.TXT", "apple\n");
    WriteFile(dir / "VAQ_COMMONWORDS.TXT", "");
    const std::string grown = "apple\nbanana\ncherry\n";
    WriteFile(spare / "replacement", grown);
    ToolOptions options;
    options.withFaults = true;
    options.env = {"VAQ_REPLACE_AT=2", "VAQ_REPLACE_WITH=" + (spare / "replacement")};
    ToolRun run = RunTool(dir.path(), options);
    EXPECT_EQ(run.err, "");
    EXPECT_THAT(run.out, HasSubstr(kSuccess));
    std::string db = ReadFile(dir / "VAQDIC.DIC");
    EXPECT_TRUE(db == ModelBuildDatabase(grown, "").database);
    EXPECT_THAT(ReadDatabase(db).problems, testing::IsEmpty());
}

// Another program cuts "VAQDIC.DIC" (as `: > VAQDIC.DIC` does) while the
// image is mapped: the next access to the image faults, and the run ends
// with a report instead of a bus error.  Also when the cut comes while the
// page makers are making the image's pages: they never touch its bytes, so
// only the build meets the fault.
TEST(ChangingInput, ADatabaseFileCutByAnotherProgramIsReported) {
    const std::string banner =
        "VAQ Build Dictionary program.\n"
        "Building version 5 lexical database (extended ANSI character compatible)\n\n";
    struct Case {
        const char* what;
        std::string common, cutAt, outEnd;
    } cases[] = {
        {"between the dictionary passes", "a\n", "VAQ_CUT_AT=5", "1st pass. Line=3\n" + kPrompt},
        // Blank lines make an image of more than 8 MiB, which page makers
        // make ahead of the build.
        {"as the page makers start", std::string(12 << 20, '\n'), "VAQ_CUT_AT=0", banner + kPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", "apple\nbanana\ncherry\n");
        WriteFile(dir / "VAQ_COMMONWORDS.TXT", c.common);
        ToolOptions options;
        options.withFaults = true;
        options.env = {c.cutAt};
        ToolRun run = RunTool(dir.path(), options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "File VAQDIC.DIC was changed by another program while the database was being built.\n");
        EXPECT_THAT(run.out, EndsWith(c.outEnd));
        if (!OnWindows()) {
            EXPECT_EQ(ReadFile(dir / "VAQDIC.DIC"), "") << "the cut was not made";
        }
    }
}

// Standard output that cannot be written: the build still completes, and
// the failure is told once on standard error, with the system's error, also
// when every report after it writes standard output out again.
TEST(OutputFailure, IsReportedOnceAndTheBuildCompletes) {
    const std::string big = BigDictionary();
    const std::string fullDevice =
        "Error writing standard output.\n" + SystemErrorLine(28, "No space left on device", 112, "Disk full.");
    // What the run leaves on disk.
    enum Left { kWholeDatabase, kFullImage, kNoFile };
    struct Case {
        const char* what;
        ToolOutput output;
        std::string dictionary;
        const char* common;  // nullptr: no common-words file
        std::string err;
        Left left;
    } cases[] = {
        // Enough progress lines that standard output is written during
        // pass 2, not only at the end.
        {"a closed pipe", ToolOutput::kClosedPipe, big, "a\n",
         "Error writing standard output.\n" + SystemErrorLine(32, "Broken pipe", 233, "Pipe not connected."),
         kWholeDatabase},
        {"a full device, and a failed build", ToolOutput::kFullDevice, "b\na\n", "a\n", fullDevice, kFullImage},
        // The report of the failed open and its system error each write
        // standard output out first, and so does the end of the process.
        {"a full device, and reports on standard error after it", ToolOutput::kFullDevice, "a\n", nullptr,
         fullDevice + "Error opening VAQ_COMMONWORDS.TXT\n" + FileNotFoundLine(), kNoFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteFile(dir / "VAQ_DICTIONARY.TXT", c.dictionary);
        if (c.common) WriteFile(dir / "VAQ_COMMONWORDS.TXT", c.common);
        ToolOptions options;
        options.output = c.output;
        ToolRun run = RunTool(dir.path(), options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        switch (c.left) {
            case kWholeDatabase:
                EXPECT_TRUE(ReadFile(dir / "VAQDIC.DIC") == ModelBuildDatabase(c.dictionary, c.common).database)
                    << "the database is not whole";
                break;
            case kFullImage:
                EXPECT_EQ(ReadFile(dir / "VAQDIC.DIC").size(), ImageSize(c.dictionary.size(), 2));
                break;
            case kNoFile:
                EXPECT_FALSE(FileExists(dir / "VAQDIC.DIC"));
                break;
        }
    }
}

}  // namespace
