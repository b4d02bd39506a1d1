// End to end: the built tool in a fresh directory, standard input at its end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <unistd.h>

#include "testing/db_check.h"
#include "testing/platform_expect.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"

namespace fs = std::filesystem;

namespace {

// Runs the built vaqbuild on two word lists in a temporary directory and checks what it prints,
// its status and the file it leaves. Good lists go through ExpectBuildMatchesModel, which compares
// the run with a plain model and reads the database back; failing runs are rows of tables that
// ExpectFailure works through. The terminal, the combined log and an existing output name have
// tests of their own. The status is 1 after success and failure alike, so the texts and the file
// on disk tell the two apart.
const std::string kBanner =
    "VAQ Build Dictionary program.\n"
    "Building version 5 lexical database (extended ANSI character compatible)\n\n";
// Starts with a newline and has none at its end. In the failure tables, just a dictionary line too
// long in pass 1 ends the run without it.
const std::string kPrompt = "\nPress RETURN to finish:";
const std::string kDict = "VAQ_DICTIONARY.TXT";
const std::string kCommon = "VAQ_COMMONWORDS.TXT";
const std::string kDb = "VAQDIC.DIC";
// What an empty common words file prints. In a failure's expected output it shows that the run got
// past the common words and stopped in the dictionary.
const std::string kNoCommonWords = "Number of common words: 0.\nMaximum common word length: 0.\n";

// The bytes reserved from the two file sizes before a word is read. Two empty files give 6 * 512 +
// 560 + 1024 = 4656. The division comes first and drops the remainder, so a dictionary of 12 bytes
// adds just 12. A run that fails while reading the lists leaves a file of this size; a finished
// one is cut to its contents. The arithmetic is in 64 bits, so sizes past 4 GiB do not wrap.
uint64_t ImageSize(uint64_t dict, uint64_t common) {
    return common + 6 * (dict / 512 + 512) + 560 + dict + 1024;
}

// Writes the lowest byte first whatever the host's byte order: 512 becomes 00 02 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

std::string Repeat(const std::string& s, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += s;
    return r;
}

// Builds in a fresh directory and checks every stream, the status and the
// database against the plain model, and the database against the format.
DbContents ExpectBuildMatchesModel(const std::string& dictionary, const std::string& common) {
    // The model supplies the expected output as well as the bytes, so progress lines and header
    // values are compared too.
    ModelBuild model = ModelBuildDatabase(dictionary, common);
    EXPECT_TRUE(model.ok) << "the fixture must be a valid pair of lists";
    TempDir dir;
    WriteFile(dir / kDict, dictionary);
    WriteFile(dir / kCommon, common);
    ToolRun run = RunTool(dir.path());
    // 1 is the status of a successful build.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, model.out);
    std::string db = ReadFile(dir / kDb);
    EXPECT_TRUE(db == model.database) << "database differs from the model";
    // Reading the file back is a check apart from the model, and the contents go to the caller,
    // which can hold single fields against literal numbers.
    DbContents contents = ReadDatabase(db);
    EXPECT_THAT(contents.problems, testing::IsEmpty());
    return contents;
}

TEST(EndToEnd, WorkedExampleByteForByte) {
    TempDir dir;
    // Capitals in both lists show the folding: the file holds 'the' and 'banana'.
    WriteFile(dir / kCommon, "The\na\n");
    WriteFile(dir / kDict, "apple\nBanana\ncherry\n");
    ToolRun run = RunTool(dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kBanner +
                           "Number of common words: 2.\n"
                           "Maximum common word length: 3.\n"
                           "1st pass. Line=3\n"
                           "2nd pass. Line=3\n"
                           "VAQdict\n"
                           "lexofst =    0x200 (    512)\n"
                           "lexlen  =     0x15 (     21)\n"
                           "indofst =     0x37 (     55)\n"
                           "nidxwds =      0x1 (      1)\n"
                           "indswd  =      0x6 (      6)\n"
                           "dicpln  =    0x200 (    512)\n"
                           "cwdofst =     0x30 (     48)\n"
                           "cwdlen  =      0x7 (      7)\n"
                           "cwdmln  =      0x3 (      3)\n"
                           "flags   =        0 (      0)\n"
                           "VAQ lexical database created is version 5\n"
                           "No extended ANSI characters detected. 'Extended_ANSI_Guessing' flag is Clear.\n"
                           "Successful completion! Created file is VAQDIC.DIC\n" +
                           kPrompt);
    // The pieces add up to the printed offsets. 8 bytes and ten fields of 4 end at 48, where the
    // common words start; their 7 bytes end at 55, the index. Its one key of 6 bytes ends at 61,
    // and 451 zeros reach 512. The lexicon takes 6 + 7 + 7 + 1 = 21 bytes. The explicit lengths 8
    // and 7 matter: 7 keeps the closing zero, which a plain C string would lose.
    std::string expected = std::string("\x05VAQdict", 8) + Le32(512) + Le32(21) + Le32(55) + Le32(1) +
                           Le32(6) + Le32(512) + Le32(48) + Le32(7) + Le32(3) + Le32(0) +
                           std::string("\x03the\x01" "a\x00", 7) + "apple " + std::string(451, '\0') +
                           "\x05" "apple\x06" "banana\x06" "cherry" + std::string(1, '\0');
    // Checks the expected bytes themselves, 512 + 21, so a slip in the literal is not taken for a
    // fault in the build.
    ASSERT_EQ(expected.size(), 533u);
    EXPECT_TRUE(ReadFile(dir / kDb) == expected);
    DbContents db = ReadDatabase(expected);
    EXPECT_THAT(db.problems, testing::IsEmpty());
    EXPECT_EQ(db.lexiconWords, (std::vector<std::string>{"apple", "banana", "cherry"}));
}

// A line with one word of len times 'z', whose lexicon entry takes len + 1 bytes. A shorter one
// sorts before a longer one, as its prefix.
std::string Z(size_t len) { return std::string(len, 'z') + "\n"; }

TEST(EndToEnd, LayoutAtBlockAndAlignmentBoundaries) {
    // The numbers are written out, so an error shared by the build and the model would still show.
    // An entry is a length byte and the word: 16 words of 31 letters fill 16 * 32 = 512 bytes, and
    // the closing byte makes 513; a 17th makes 545 and begins block 1. nidxwds counts the blocks
    // in which an entry begins. lexofst is the next multiple of 512 past the index, even when the
    // index ends on one.
    struct Case {
        const char* what;
        std::string dictionary, common;
        uint32_t lexofst, lexlen, nidxwds;
    } cases[] = {
        {"empty lists", "", "", 512, 1, 0},
        {"blank lines only", "\n \r\n\t\n", "\n\n", 512, 1, 0},
        {"sixteen 31-byte words fill one block", Words(16, 31), "", 512, 513, 1},
        {"a seventeenth word opens block 1", Words(17, 31), "", 512, 545, 2},
        // 32 entries of 16 bytes end the block exactly: the closing zero
        // byte opens no block.
        {"entries end exactly on the block", Words(32, 15), "", 512, 513, 1},
        // The 17th entry begins at 511 and runs into block 1, where no entry
        // begins; the word after it is the key of block 1.
        {"entry across a boundary opens no block", Words(15, 31) + Z(30) + Z(31), "", 512, 544, 1},
        {"next entry keys the new block", Words(15, 31) + Z(30) + Z(31) + "{\n", "", 512, 546, 2},
        // indofst 506 + one key = 512: a whole block of zeros follows.
        {"index ending on a block boundary", "apple\n", Repeat(std::string(31, 'c') + "\n", 14) + "dddddddd\n", 1024, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbContents db = ExpectBuildMatchesModel(c.dictionary, c.common);
        EXPECT_EQ(db.field[kLexofst], c.lexofst);
        EXPECT_EQ(db.field[kLexlen], c.lexlen);
        EXPECT_EQ(db.field[kNidxwds], c.nidxwds);
    }
}

TEST(EndToEnd, WordsFoldedFlaggedAndKeptInOrder) {
    // Just the first word of a line counts, so "  x  y" gives x. After Ctrl-Z nothing is read: the
    // 'a' behind it would come after 'b' and fail the build as out of order.
    struct Case {
        const char* what;
        std::string dictionary, common;
        uint32_t flags;
        std::vector<std::string> commonWords, lexiconWords;
    } cases[] = {
        {"common words keep order, case and duplicates", "a\n", "Zebra\nthe\nTHE\n\n  x  y\n", 0,
         {"zebra", "the", "the", "x"}, {"a"}},
        {"extended byte in a common word sets the flag", "plain\n", "caf\xc9\n", 1, {"caf\xe9"}, {"plain"}},
        {"extended byte in a dictionary word sets the flag", "z\n\xe9t\xe9\n", "", 1, {}, {"z", "\xe9t\xe9"}},
        {"CR LF, remarks, tabs and Ctrl-Z", "  Apple (fruit)\r\n\r\nb\tx\r\n\x1a" "a\n", "", 0, {}, {"apple", "b"}},
        {"prefix sorts first", "a\nab\nabc\nb\n", "", 0, {}, {"a", "ab", "abc", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DbContents db = ExpectBuildMatchesModel(c.dictionary, c.common);
        EXPECT_EQ(db.field[kFlags], c.flags);
        EXPECT_EQ(db.commonWords, c.commonWords);
        EXPECT_EQ(db.lexiconWords, c.lexiconWords);
    }
}

// The prompt shows at once, and the run then waits for a line of input.
TEST(EndToEnd, OnATerminalEveryPrintShowsAtOnce) {
    if (OnWindows()) GTEST_SKIP() << "a POSIX terminal is no Windows console under Wine";
    TempDir dir;
    // The lists are out of order on purpose, so the screen shows a report as well as the banner
    // and the prompt.
    WriteFile(dir / kDict, "b\na\n");
    WriteFile(dir / kCommon, "");
    TerminalRun run = RunToolOnTerminal(dir.path(), 400);
    // The prompt ends without a newline, so a line-buffered stream could hold it back until the
    // end. Seeing it early and seeing the run wait are separate facts: a run could show the prompt
    // and end at once.
    EXPECT_TRUE(run.promptBeforeInputEnded) << run.screen;
    EXPECT_TRUE(run.waitedForInput) << "the run ended without waiting at the prompt";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.screen, kBanner + kNoCommonWords +
                              "Words not in alphabetical order.\nWord 'b' came before 'a'\n  at line 2 of file VAQ_DICTIONARY.TXT\n" +
                              kPrompt);
}

TEST(EndToEnd, ProgressLinesOfBothPasses) {
    std::string dictionary;
    // Every other line is blank, which gives 125 words on 250 lines. The progress must count
    // lines, not words. The numbers 1000 to 1248 have the same number of digits, so their order as
    // text is their order as numbers.
    for (int i = 0; i < 250; ++i) {
        if (i % 2 == 0) dictionary += 'w' + std::to_string(1000 + i);
        dictionary += '\n';
    }
    ExpectBuildMatchesModel(dictionary, "");
    TempDir dir;
    WriteFile(dir / kDict, dictionary);
    WriteFile(dir / kCommon, "");
    // The text is spelled out here besides the model's check: a carriage return after each hundred
    // lines and a newline after the total.
    EXPECT_THAT(RunTool(dir.path()).out,
                testing::HasSubstr("1st pass. Line=100\r1st pass. Line=200\r1st pass. Line=250\n"
                                   "2nd pass. Line=100\r2nd pass. Line=200\r2nd pass. Line=250\n"));
}

TEST(EndToEnd, RandomListsMatchTheModel) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The size passed on grows with the seed, from 450 to 2450.
        auto [dictionary, common] = RandomLists(seed, 50 + seed * 400);
        ExpectBuildMatchesModel(dictionary, common);
    }
}

TEST(EndToEnd, LargeGeneratedDictionary) {
    auto [dictionary, common] = RandomLists(99, 250000);
    // Makes sure the generated list really is large, above 4 MiB, before the result is taken as a
    // test of size.
    ASSERT_GT(dictionary.size(), 4u << 20);
    DbContents db = ExpectBuildMatchesModel(dictionary, common);
    EXPECT_EQ(db.lexiconWords.size(), 250000u);
}

// A run that fails: what each stream shows and what is left on disk.
struct FailureCase {
    const char* what;
    // Fills the empty directory before the run, which lets a row leave a file out or put something
    // else under its name.
    std::function<void(const TempDir&)> setUp;
    std::string out, err;
    // Shows how far the run got: -1 when it stopped before creating the file, 0 when the file was
    // created but could not get its size, and ImageSize of the lists when the reading failed
    // later.
    long long dbSize;  // -1: no database file
    // The default lets a row that needs no special options end at dbSize.
    ToolOptions options = {};
};

// Takes a row through its steps: fill the directory, run, compare both streams and then the file.
// Every check is an EXPECT, so one wrong stream does not hide what the others show.
void ExpectFailure(const FailureCase& c) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.setUp(dir);
    ToolRun run = RunTool(dir.path(), c.options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // A missing file fails the case, not the table: the other cases still run.
    if (c.dbSize < 0)
        EXPECT_FALSE(FileExists(dir / kDb));
    else if (!FileExists(dir / kDb))
        ADD_FAILURE() << "no database file, where one of " << c.dbSize << " bytes was expected";
    else
        EXPECT_EQ(fs::file_size(dir / kDb), static_cast<uintmax_t>(c.dbSize));
}

std::function<void(const TempDir&)> Lists(std::string dictionary, std::string common) {
    // Copies both strings into the function. The table calls it long after the arguments are gone,
    // and references would dangle.
    return [=](const TempDir& d) {
        WriteFile(d / kDict, dictionary);
        WriteFile(d / kCommon, common);
    };
}

TEST(EndToEnd, InputFailures) {
    const std::string orderDict = "a\nb\nc\n\nd\ne\nb\n";
    const std::string longLine = "ok\n" + std::string(79, 'x') + "\n";
    // The order of checks shows in the rows. Files that cannot be opened are reported before a
    // database exists. Later failures leave the whole image, and those in the dictionary come
    // after the counts of common words. Words are compared and shown folded, so 'Apple' after
    // 'apple' is a repeat, and a repeat is reported as out of order. The 38 bytes of the last row
    // are a newline, 2 blanks, 32 letters and " x" with its newline.
    FailureCase cases[] = {
        {"no dictionary", [](const TempDir& d) { WriteFile(d / kCommon, ""); }, kBanner + kPrompt,
         "Error opening VAQ_DICTIONARY.TXT\n" + FileNotFoundLine(), -1},
        {"no common words", [](const TempDir& d) { WriteFile(d / kDict, ""); }, kBanner + kPrompt,
         "Error opening VAQ_COMMONWORDS.TXT\n" + FileNotFoundLine(), -1},
        {"dictionary is a directory",
         [](const TempDir& d) {
             // The name exists but cannot be read as a list; errno 21 is EISDIR on Linux, and
             // Windows answers with its error 5.
             fs::create_directory(d / kDict);
             WriteFile(d / kCommon, "");
         },
         kBanner + kPrompt,
         "Error opening VAQ_DICTIONARY.TXT\n" + SystemErrorLine(21, "Is a directory", 5, "Access denied."), -1},
        {"words out of order at line 7", Lists(orderDict, ""),
         kBanner + kNoCommonWords +
             "Words not in alphabetical order.\nWord 'e' came before 'b'\n  at line 7 of file VAQ_DICTIONARY.TXT\n" +
             kPrompt,
         "", static_cast<long long>(ImageSize(orderDict.size(), 0))},
        {"a word twice, in two cases", Lists("apple\nApple\n", ""),
         kBanner + kNoCommonWords +
             "Words not in alphabetical order.\nWord 'apple' came before 'apple'\n  at line 2 of file VAQ_DICTIONARY.TXT\n" +
             kPrompt,
         "", static_cast<long long>(ImageSize(12, 0))},
        {"line too long in pass 1 ends at once", Lists(longLine, ""), kBanner + kNoCommonWords,
         "Input line too long. Line 2, file VAQ_DICTIONARY.TXT.\n", static_cast<long long>(ImageSize(longLine.size(), 0))},
        {"line too long in the common words", Lists("", longLine), kBanner + kPrompt,
         "Input line too long. Line 2, file VAQ_COMMONWORDS.TXT.\n", static_cast<long long>(ImageSize(0, longLine.size()))},
        {"word too long", Lists("\n  " + std::string(32, 'W') + " x\n", ""),
         kBanner + kNoCommonWords + "Word too long.  Max length is 31 characters.\n  Word: '" +
             std::string(32, 'w') + "' at line 2.\n" + kPrompt,
         "", static_cast<long long>(ImageSize(38, 0))},
    };
    for (const FailureCase& c : cases) ExpectFailure(c);
}

// Both streams into one file, as `vaqbuild >log 2>&1` makes it: the log
// reads in the order things happened, standard output's part before the
// report and the prompt after it.
TEST(EndToEnd, ALogOfBothStreamsKeepsTheirOrder) {
    const std::string longLine = "ok\n" + std::string(79, 'x') + "\n";
    // Standard output to a file is normally buffered in full while errors go out at once. Unless
    // the buffer is flushed before a report, the report would land ahead of the banner.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setUp;
        std::string log;
    } cases[] = {
        {"a system error", [](const TempDir& d) { WriteFile(d / kDict, ""); },
         kBanner + "Error opening VAQ_COMMONWORDS.TXT\n" + FileNotFoundLine() + kPrompt},
        {"a line too long in pass 1, which ends at once", Lists(longLine, ""),
         kBanner + kNoCommonWords + "Input line too long. Line 2, file VAQ_DICTIONARY.TXT.\n"},
        {"a word out of order, all on standard output", Lists("b\na\n", ""),
         kBanner + kNoCommonWords +
             "Words not in alphabetical order.\nWord 'b' came before 'a'\n  at line 2 of file VAQ_DICTIONARY.TXT\n" +
             kPrompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        c.setUp(dir);
        ToolOptions options;
        // Both streams go into one file here, and its text comes back in run.err, not in run.out.
        options.output = ToolOutput::kWithErrors;
        ToolRun run = RunTool(dir.path(), options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.log);
    }
}

// Sparse inputs of the given sizes.
std::function<void(const TempDir&)> SparseLists(uint64_t dictionary, uint64_t common) {
    return [=](const TempDir& d) {
        // resize_file needs an existing file, so an empty one is written first. The growth reads
        // as zeros and takes hardly any disk space where the file system supports sparse files,
        // which makes inputs of 4 GiB practical.
        WriteFile(d / kDict, "");
        fs::resize_file(d / kDict, dictionary);
        WriteFile(d / kCommon, "");
        fs::resize_file(d / kCommon, common);
    };
}

// The largest inputs, each with the other empty, make an image of exactly
// 0xFFFFFFFF bytes: 518 * 8291433 + 345 + 4656 for the dictionary,
// 4294962639 + 4656 for the common words.
constexpr uint64_t kLargestDictionary = 4245214041, kLargestCommonWords = 4294962639;

TEST(EndToEnd, SizeLimits) {
    // Ties the two constants to ImageSize: if the formula changes, the test stops here and does
    // not try sizes that are no longer the limits.
    ASSERT_EQ(ImageSize(kLargestDictionary, 0), 0xFFFFFFFFu);
    ASSERT_EQ(ImageSize(0, kLargestCommonWords), 0xFFFFFFFFu);
    // Builds the expected report; largest is the limit for this file when the other one is empty.
    auto tooLarge = [](const std::string& name, uint64_t size, uint64_t largest) {
        return "File " + name + " is too large: " + std::to_string(size) +
               " bytes, and the largest input the database can hold is " + std::to_string(largest) + " bytes.\n";
    };
    // 4 GiB has zeros in its low 32 bits, so a size cut to 32 bits would pass for an empty file.
    // 0xFFFFFFFF fits 32 bits, but the image for it does not. In the last row each file is within
    // its own limit and the sum is one byte over, 4294967296, so a check of each file alone would
    // miss it. The -1 shows that the refusal comes before the database is created.
    FailureCase cases[] = {
        {"dictionary of 4 GiB", SparseLists(1ull << 32, 0), kBanner + kPrompt,
         tooLarge(kDict, 1ull << 32, kLargestDictionary), -1},
        {"dictionary of 4294967295 bytes", SparseLists(0xFFFFFFFF, 0), kBanner + kPrompt,
         tooLarge(kDict, 0xFFFFFFFF, kLargestDictionary), -1},
        {"dictionary one byte past the largest", SparseLists(kLargestDictionary + 1, 0), kBanner + kPrompt,
         tooLarge(kDict, kLargestDictionary + 1, kLargestDictionary), -1},
        {"common words of 4 GiB", SparseLists(0, 1ull << 32), kBanner + kPrompt,
         tooLarge(kCommon, 1ull << 32, kLargestCommonWords), -1},
        {"common words one byte past the largest", SparseLists(0, kLargestCommonWords + 1), kBanner + kPrompt,
         tooLarge(kCommon, kLargestCommonWords + 1, kLargestCommonWords), -1},
        {"each fits alone, not both", SparseLists(kLargestDictionary, 1), kBanner + kPrompt,
         "Files VAQ_DICTIONARY.TXT and VAQ_COMMONWORDS.TXT are too large together: the database would need "
         "4294967296 bytes, and the largest it can hold is 4294967295 bytes.\n",
         -1},
    };
    for (const FailureCase& c : cases) ExpectFailure(c);
}

// An image of exactly 0xFFFFFFFF bytes is within every size check: under a
// small file-size limit its mapping then fails, as on a disk too small.
TEST(EndToEnd, AnImageOfTheLargestSizePassesTheSizeChecks) {
    if (OnWindows()) GTEST_SKIP() << "a file-size limit (RLIMIT_FSIZE) is POSIX only, and under Wine it stops the wine server itself";
    const std::string err = "Error calling CreateFileMapping for file VAQDIC.DIC\nError is: 27: File too large\n";
    // The third pair moves the 345 bytes past the last full 512 from the dictionary to the common
    // words. The quotient stays 8291433, so the image keeps its size.
    ASSERT_EQ(ImageSize(512 * 8291433ull, 345), 0xFFFFFFFFu);
    // An error from the mapping, not a report of a file too large, is the proof that the size
    // checks let the image through. Error 27 is EFBIG, caused by the limit of 4096 bytes.
    FailureCase cases[] = {
        {"the largest dictionary", SparseLists(kLargestDictionary, 0), kBanner + kPrompt, err, 0, {4096, {}, false}},
        {"the largest common words", SparseLists(0, kLargestCommonWords), kBanner + kPrompt, err, 0,
         {4096, {}, false}},
        {"both, together the largest", SparseLists(512 * 8291433ull, 345), kBanner + kPrompt, err, 0,
         {4096, {}, false}},
    };
    for (const FailureCase& c : cases) ExpectFailure(c);
}

// A full disk, shown by a file-size limit: the image cannot be reserved, so
// the mapping fails and leaves an empty file, and nothing is ever written
// past a reservation.
TEST(EndToEnd, ImageThatCannotBeReservedFailsAtTheMapping) {
    if (OnWindows()) GTEST_SKIP() << "a file-size limit (RLIMIT_FSIZE) is POSIX only, and under Wine it stops the wine server itself";
    // The image needs 4656 + 6 + 2 = 4664 bytes, more than the limit of 4096. The finished
    // database would have taken 519, so the failure comes from reserving the whole image at the
    // start.
    ExpectFailure({"file-size limit below the image", Lists("apple\n", "a\n"), kBanner + kPrompt,
                   "Error calling CreateFileMapping for file VAQDIC.DIC\nError is: 27: File too large\n", 0,
                   {4096, {}, false}});
}

TEST(EndToEnd, ExistingOutputNameIsNeverTouched) {
    const std::string err =
        "Error creating new file VAQDIC.DIC\nFile VAQDIC.DIC already exists. Remove existing file and run again.\n";
    // make puts something under the output name before the run, and check looks afterwards whether
    // it is unchanged. For the dangling link the sign is that its target still does not exist: an
    // open that followed the link would have created it.
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> make;
        std::function<void(const TempDir&)> check;
    } cases[] = {
        {"a file", [](const TempDir& d) { WriteFile(d / kDb, "keep me"); },
         [](const TempDir& d) { EXPECT_EQ(ReadFile(d / kDb), "keep me"); }},
        {"a dangling link", [](const TempDir& d) { fs::create_symlink(d / "target", d / kDb); },
         [](const TempDir& d) { EXPECT_FALSE(FileExists(d / "target")); }},
        {"a link to a file",
         [](const TempDir& d) {
             WriteFile(d / "target", "keep me");
             fs::create_symlink(d / "target", d / kDb);
         },
         [](const TempDir& d) { EXPECT_EQ(ReadFile(d / "target"), "keep me"); }},
        {"a directory", [](const TempDir& d) { fs::create_directory(d / kDb); },
         [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d / kDb)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // The lists are good, so the name in the way is the sole cause of failure.
        WriteFile(dir / kDict, "apple\n");
        WriteFile(dir / kCommon, "a\n");
        c.make(dir);
        ToolRun run = RunTool(dir.path());
        EXPECT_EQ(run.status, 1);
        // The counts of common words are missing, as the run stops before it reads a list.
        EXPECT_EQ(run.out, kBanner + kPrompt);
        EXPECT_EQ(run.err, err);
        c.check(dir);
    }
}

TEST(EndToEnd, FailedRunLeavesAFileTheNextRunRefuses) {
    TempDir dir;
    WriteFile(dir / kDict, "b\na\n");
    WriteFile(dir / kCommon, "");
    // Fails on the order of the words; its output is not checked, as the file it leaves is what
    // counts here.
    RunTool(dir.path());
    std::string left = ReadFile(dir / kDb);
    // The whole image is left, 4656 + 4 = 4660 bytes, not a shortened or deleted file.
    EXPECT_EQ(left.size(), ImageSize(4, 0));
    // The list is now in order, so the second refusal can come from the leftover file alone, which
    // must keep its bytes.
    WriteFile(dir / kDict, "a\nb\n");
    ToolRun again = RunTool(dir.path());
    EXPECT_THAT(again.err, testing::HasSubstr("already exists"));
    EXPECT_TRUE(ReadFile(dir / kDb) == left);
    // Once the file is removed, the same lists build without trouble, so nothing else of the
    // failed run stands in the way.
    fs::remove(dir / kDb);
    EXPECT_THAT(RunTool(dir.path()).out, testing::HasSubstr("Successful completion!"));
    EXPECT_THAT(ReadDatabase(ReadFile(dir / kDb)).problems, testing::IsEmpty());
}

}  // namespace
