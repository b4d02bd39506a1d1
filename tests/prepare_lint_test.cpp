// End to end: `vaqdic prepare` and `vaqdic lint` as built, in fresh
// directories, then vaqbuild on what prepare wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/db_check.h"
#include "testing/platform_expect.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"
#include "vaqdic/encoding.h"
#include "database/word_rules.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Both names are fixed because Build hands the build tool only a directory: a list has to lie
// there under one of these names to be built, so the tests either write it so or name it in
// prepare's -o.
const std::string kDict = "VAQ_DICTIONARY.TXT";
const std::string kCommon = "VAQ_COMMONWORDS.TXT";

// Sorted, since a directory iterator gives its entries in no set order. The tests compare the
// whole list, so a leftover file shows up whatever its name. Expected lists must therefore be in
// byte order too, and include subdirectories and pipes.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Messages quote words in the console's encoding: UTF-8 on POSIX, the ANSI
// code page (Windows-1252 here) on Windows.
std::string Console(const std::string& utf8) {
    if (!OnWindows()) return utf8;
    std::string out;
    // Converts line by line: each line feed is held back from TextForDisplay and put back after
    // the converted piece. "a\nb" is converted as "a" in the loop and "b" in the return below.
    size_t start = 0;
    for (size_t end; (end = utf8.find('\n', start)) != std::string::npos; start = end + 1)
        out += TextForDisplay(utf8.substr(start, end - start), TextEncoding::kUtf8, TextEncoding::kWindows1252) + "\n";
    // What follows the last line feed; an empty string when the text ends with one.
    return out + TextForDisplay(utf8.substr(start), TextEncoding::kUtf8, TextEncoding::kWindows1252);
}

// A final line feed adds no empty line at the end, and a last line without one still counts. Empty
// text gives an empty vector, so a caller using at(0) throws on an empty log.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // A Windows build's own log files are in text mode.
        if (!line.empty() && line.back() == '\r' && OnWindows()) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Builds the two lists in dir and returns the database's words, or fails.
DbContents Build(const std::string& dir) {
    ToolRun build = RunTool(dir);
    // These checks do not end the function, as gtest's ASSERT macros need one that returns void.
    // After a failed build the read below still runs, on whatever file is there.
    EXPECT_THAT(build.out, HasSubstr("Successful completion!")) << build.out << build.err;
    EXPECT_EQ(build.err, "");
    DbContents db = ReadDatabase(ReadFile(dir + "/VAQDIC.DIC"));
    EXPECT_THAT(db.problems, testing::IsEmpty());
    return db;
}

// One character of a generated list: its UTF-8 form and what vaqbuild
// stores for it, folded (empty: no Windows-1252 form).
struct Character {
    // One to three bytes, so the length of a word in UTF-8 says nothing about its length in the
    // database.
    const char* utf8;
    // At most one byte, so the folded length of a word is its number of characters. Both cases of
    // a letter share it: the entries for é and É both hold 0xE9.
    const char* folded;
};

// The order matters: Generate takes most characters from the first 19 entries by a remainder, and
// the last two, which have no Windows-1252 form, must stay behind them. An entry added to the
// first group changes that 19 as well.
const Character kCharacters[] = {
    {"a", "a"}, {"b", "b"}, {"z", "z"}, {"A", "a"}, {"Q", "q"}, {"7", "7"}, {"'", "'"}, {"-", "-"},
    {"\xC3\xA9", "\xE9"},  // é
    {"\xC3\x89", "\xE9"},  // É
    {"\xC3\x9F", "\xDF"},  // ß
    {"\xC3\x97", "\xD7"},  // ×
    {"\xC5\xA0", "\x9A"},  // Š
    {"\xC5\xA1", "\x9A"},  // š
    {"\xC5\x92", "\x9C"},  // Œ
    {"\xC5\xBD", "\x9E"},  // Ž
    {"\xC5\xB8", "\xFF"},  // Ÿ
    {"\xC3\xBF", "\xFF"},  // ÿ
    {"\xE2\x82\xAC", "\x80"},  // €
    {"\xC5\x91", ""},      // ő
    {"\xE2\x80\x8B", ""},  // zero-width space
};

// What a word with a character outside Windows-1252 stores: nothing.
const char* const kNoForm = "\x01";

// A list together with what a plain model says prepare must make of it, both filled from the same
// random draws.
struct GeneratedList {
    std::string text;
    // A set of std::string compares bytes as unsigned, so 0xE9 comes after 'z'. Walking it gives
    // the very order in which the tests expect the prepared file.
    std::set<std::string> words;  // folded, in Windows-1252
    // Each word read ends in exactly one place, so read equals words.size() + duplicates + tooLong
    // + notInCp1252. moreAfter lies across these: it counts lines whose word was kept or was a
    // duplicate, not lines whose word was dropped.
    uint64_t read = 0, duplicates = 0, tooLong = 0, notInCp1252 = 0, moreAfter = 0;
};

// Works in two passes: the first makes the words with their folded forms, the second lays them out
// as text and counts what prepare should report. The standard library may choose how
// uniform_int_distribution draws, so a seed can give other lists elsewhere; the model still fits,
// as it comes from the same draws.
GeneratedList Generate(unsigned seed, size_t lines) {
    std::mt19937 rng(seed);
    GeneratedList g;
    std::uniform_int_distribution<size_t> pick(0, sizeof kCharacters / sizeof kCharacters[0] - 1);
    std::vector<std::pair<std::string, std::string>> made;  // utf8, folded ("" dropped)
    for (size_t l = 0; l < lines; ++l) {
        // Now and then a word seen before, in another case.
        if (!made.empty() && rng() % 6 == 0) {
            // A copy of the pair rather than a reference into the vector, which grows two lines
            // below.
            auto [utf8, folded] = made[rng() % made.size()];
            std::string upper;
            // Raises ASCII letters only. The bytes of a multi-byte character lie outside a to z
            // and pass through whole, so the folded form stays right: "z\xC3\xA9" becomes
            // "Z\xC3\xA9", and both fold to "z\xE9".
            for (char c : utf8) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
            made.emplace_back(upper, folded);
        } else {
            std::string utf8, folded;
            bool fits = true;
            // One to 12 characters, and about one time in ten 1 to 40, so that some words pass the
            // limit of 31 bytes.
            size_t n = 1 + rng() % (rng() % 10 == 0 ? 40 : 12);
            for (size_t i = 0; i < n; ++i) {
                // Usually the remainder keeps the index in 0 to 18, characters that have a form.
                // About one draw in 19 takes the index as it is, and then 19 or 20 gives a
                // character without one. Such characters must stay rare, since a single one drops
                // the whole word.
                const Character& c = kCharacters[rng() % 19 == 0 ? pick(rng) : pick(rng) % 19];
                utf8 += c.utf8;
                if (!*c.folded) fits = false;
                folded += c.folded;
            }
            // One character without a form spoils the word: the folded part built so far is thrown
            // away for the marker, which no folded word can equal because no table entry folds to
            // 0x01.
            made.emplace_back(utf8, fits ? folded : std::string(kNoForm));
        }
    }
    for (const auto& [utf8, folded] : made) {
        std::string line = std::string(rng() % 3, ' ') + utf8;
        bool more = rng() % 7 == 0;
        if (more) line += rng() % 2 ? " cream" : "\t(remark)";
        // A blank line in front of the word, not counted in read. After a line ended by a lone CR,
        // the "\n" here merely completes a CR LF, which changes no count either.
        if (rng() % 9 == 0) g.text += rng() % 2 ? "\n" : " \t\r\n";
        const char* ends[] = {"\n", "\r\n", "\r"};
        g.text += line + ends[rng() % 3];
        ++g.read;
        // The order of the tests decides the count: a word of 35 characters with one outside
        // Windows-1252 counts as not in Windows-1252 and not as too long.
        if (folded == kNoForm) {
            ++g.notInCp1252;
        } else if (folded.size() > 31) {
            ++g.tooLong;
        } else {
            // Counted only here, past both drops, because the summary leaves out the lines whose
            // word was dropped.
            if (more) ++g.moreAfter;
            // insert reports false for a word already in the set, so the first sighting counts as
            // written and each later one, in whatever case, as a duplicate.
            if (!g.words.insert(folded).second) ++g.duplicates;
        }
    }
    return g;
}

// The words are in the plural throughout, while prepare writes "1 duplicate" and "1 line". The
// line therefore fits only a list whose counts are not 1, which a change of seed or length has to
// respect.
std::string Summary(uint64_t read, uint64_t written, uint64_t duplicates, uint64_t tooLong, uint64_t chars,
                    uint64_t more) {
    std::string s = "vaqdic prepare: " + std::to_string(read) + " words read, " + std::to_string(written) +
                    " written, " + std::to_string(duplicates) + " duplicates, " + std::to_string(tooLong + chars) +
                    " dropped";
    // The split is shown only when something was dropped: 2 too long and 3 without a form give "5
    // dropped (2 too long, 3 not in Windows-1252)".
    if (tooLong + chars)
        s += " (" + std::to_string(tooLong) + " too long, " + std::to_string(chars) + " not in Windows-1252)";
    if (more) s += "; " + std::to_string(more) + " lines with more after the word";
    return s + "\n";
}

// Takes random lists through prepare, vaqbuild and dump, and holds the result of each step against
// the same set of words from the model.
TEST(PrepareEndToEnd, GeneratedListsBuildTheLexiconOfThePlainModel) {
    for (unsigned seed : {1u, 2u, 3u}) {
        GeneratedList g = Generate(seed, 3000);
        TempDir dir;
        WriteFile(dir / "words.txt", g.text);
        WriteFile(dir / "common.txt", "The\nof\nTHE\n");
        // With -q the drops are not reported, so standard error must be empty although the list
        // holds words that are dropped.
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-o", kDict, "words.txt"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        std::string expected;
        for (const std::string& w : g.words) expected += w + "\n";
        // Compared inside EXPECT_TRUE so that a failure names the seed rather than printing two
        // lists of thousands of words.
        EXPECT_TRUE(ReadFile(dir / kDict) == expected) << "seed " << seed;

        run = RunVaqdic(dir.path(), {"prepare", "--common", "-o", kCommon, "common.txt"});
        EXPECT_EQ(run.status, 0);
        // The common words keep their order and their repeats and are only folded, so the summary
        // has no count of duplicates here.
        EXPECT_EQ(run.err, "vaqdic prepare: 3 words read, 3 written, 0 dropped\n");
        EXPECT_EQ(ReadFile(dir / kCommon), "the\nof\nthe\n");

        DbContents db = Build(dir.path());
        EXPECT_EQ(std::set<std::string>(db.lexiconWords.begin(), db.lexiconWords.end()), g.words);
        // The set above would hide a word stored twice; the plain count does not.
        EXPECT_EQ(db.lexiconWords.size(), g.words.size());
        // Held as a vector because order and repeats matter: "the" must be there twice, first and
        // last.
        EXPECT_EQ(db.commonWords, (std::vector<std::string>{"the", "of", "the"}));
        // The lexicon as the user sees it: the model's words, in order.
        ToolRun dump = RunVaqdic(dir.path(), {"dump", "--encoding", "windows-1252", "VAQDIC.DIC"});
        EXPECT_EQ(dump.status, 0) << dump.err;
        EXPECT_EQ(dump.err, "");
        EXPECT_TRUE(dump.out == expected) << "seed " << seed;
    }
}

TEST(PrepareEndToEnd, ReportsEachDropAndOneSummaryLine) {
    GeneratedList g = Generate(4, 400);
    TempDir dir;
    WriteFile(dir / "words.txt", g.text);
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "words.txt"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    // Lines took the line feed off, and Summary ends with one.
    EXPECT_EQ(lines.back() + "\n",
              Summary(g.read, g.words.size(), g.duplicates, g.tooLong, g.notInCp1252, g.moreAfter));
    // One line for each drop, plus the summary. Duplicates and lines with more after the word
    // appear only as counts unless --verbose is given.
    EXPECT_EQ(lines.size(), 1 + g.tooLong + g.notInCp1252);
    // The bound leaves out the last line, the summary, which has no file name or line number.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        EXPECT_THAT(lines[i], testing::MatchesRegex("vaqdic prepare: words\\.txt:[0-9]+: dropped '.*': .*"));
    std::string expected;
    for (const std::string& w : g.words) expected += w + "\n";
    EXPECT_TRUE(run.out == expected);
}

// Runs prepare on small inputs and compares status, output and messages in full, so any change of
// wording has to be made in this table too.
TEST(PrepareEndToEnd, MessagesOfEachKind) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;  // words.txt, or standard input without a FILE
        int status;
        std::string out;
        // Written in UTF-8; Console turns it into the encoding the messages have on the platform.
        // The expected output is compared byte for byte, without that step.
        std::string err;
    };
    // One byte over the longest word that can be stored, 31 bytes.
    const std::string a32(32, 'a');
    // Forty characters of two bytes each. After an 'a' the word is 41 bytes in Windows-1252 and 81
    // in UTF-8. The quotation holds at most 60 bytes: the 'a' and 29 characters make 59, and a
    // thirtieth would make 61, so the cut falls at 59, which is why the case expects 58 bytes of
    // this string.
    std::string e40;
    for (int i = 0; i < 40; ++i) e40 += "\xC3\xA9";
    // Inputs with NUL bytes are given with their length, as a plain literal would end at the first
    // NUL. Literals such as "\x1A" "c" are split because a hex escape takes in every hex digit
    // that follows it.
    const Case cases[] = {
        {"standard input to standard output", {"prepare"}, "b\nB\na\n", 0, "a\nb\n",
         "vaqdic prepare: 3 words read, 2 written, 1 duplicate, 0 dropped\n"},
        {"'-' is standard input", {"prepare", "-"}, "b\na\n", 0, "a\nb\n",
         "vaqdic prepare: 2 words read, 2 written, 0 duplicates, 0 dropped\n"},
        {"a word too long", {"prepare", "words.txt"}, "ok\n" + a32 + "\n", 0, "ok\n",
         "vaqdic prepare: words.txt:2: dropped '" + a32 + "': 32 bytes in Windows-1252, more than 31\n"
         "vaqdic prepare: 2 words read, 1 written, 0 duplicates, 1 dropped (1 too long, 0 not in Windows-1252)\n"},
        {"a character outside Windows-1252", {"prepare", "words.txt"}, "G\xC5\x91z\n", 0, "",
         "vaqdic prepare: words.txt:1: dropped 'G\xC5\x91z': '\xC5\x91' (U+0151) has no Windows-1252 form\n"
         "vaqdic prepare: 1 word read, 0 written, 0 duplicates, 1 dropped (0 too long, 1 not in Windows-1252)\n"},
        {"a byte Windows-1252 leaves undefined", {"prepare", "-e", "windows-1252", "words.txt"}, "a\x81\n", 0, "",
         "vaqdic prepare: words.txt:1: dropped 'a?': byte 0x81 is no character of Windows-1252\n"
         "vaqdic prepare: 1 word read, 0 written, 0 duplicates, 1 dropped (0 too long, 1 not in Windows-1252)\n"},
        {"--verbose lists the lines with more after the word", {"prepare", "-v", "words.txt"}, "ice cream\n", 0,
         "ice\n",
         "vaqdic prepare: words.txt:1: kept 'ice' of 'ice cream'\n"
         "vaqdic prepare: 1 word read, 1 written, 0 duplicates, 0 dropped; 1 line with more after the word\n"},
        {"a NUL and a Ctrl-Z", {"prepare", "words.txt"}, std::string("a\0b\n\x1A" "c\n", 7), 0, "a\nc\n",
         "vaqdic prepare: words.txt:1: NUL byte, taken as a blank (vaqbuild would end the line there)\n"
         "vaqdic prepare: words.txt:2: Ctrl-Z byte, taken as a blank (vaqbuild would stop reading there)\n"
         "vaqdic prepare: 2 words read, 2 written, 0 duplicates, 0 dropped; 1 line with more after the word; "
         "1 line with a NUL, 1 with a Ctrl-Z\n"},
        {"a long line is quoted by its start", {"prepare", "words.txt"}, std::string(100000, 'x') + "\n", 0, "",
         "vaqdic prepare: words.txt:1: dropped '" + std::string(60, 'x') +
             "...': 100000 bytes in Windows-1252, more than 31\n"
             "vaqdic prepare: 1 word read, 0 written, 0 duplicates, 1 dropped (1 too long, 0 not in Windows-1252)\n"},
        {"a long line is cut between characters", {"prepare", "words.txt"}, "a" + e40 + "\n", 0, "",
         "vaqdic prepare: words.txt:1: dropped 'a" + e40.substr(0, 58) +
             "...': 41 bytes in Windows-1252, more than 31\n"
             "vaqdic prepare: 1 word read, 0 written, 0 duplicates, 1 dropped (1 too long, 0 not in Windows-1252)\n"},
        {"--quiet keeps only errors", {"prepare", "-q", "words.txt"}, "b\n" + a32 + "\n", 0, "b\n", ""},
        {"invalid UTF-8", {"prepare", "words.txt"}, "ok\ncaf\xE9\n", 2, "",
         "vaqdic prepare: words.txt:2: not valid UTF-8 at byte 4 of the line (0xE9); for a list in Windows-1252 "
         "give --encoding windows-1252\n"},
        {"the same list as Windows-1252", {"prepare", "--encoding=windows-1252", "words.txt"}, "ok\nCAF\xC9\n", 0,
         "caf\xE9\nok\n", "vaqdic prepare: 2 words read, 2 written, 0 duplicates, 0 dropped\n"},
        {"UTF-16", {"prepare", "words.txt"}, std::string("\xFF\xFE" "a\0\n\0", 6), 2, "",
         "vaqdic prepare: words.txt: UTF-16 text, which this command does not read; convert it first, for "
         "example with 'iconv -f UTF-16 -t UTF-8'\n"},
        {"UTF-16LE without its mark, in Greek", {"prepare", "words.txt"},
         std::string("\xB1\x03\xB2\x03\n\0", 6), 2, "",
         "vaqdic prepare: words.txt: UTF-16LE text, which this command does not read; convert it first, for "
         "example with 'iconv -f UTF-16LE -t UTF-8'\n"},
        {"UTF-32", {"prepare", "words.txt"}, std::string("a\0\0\0\n\0\0\0", 8), 2, "",
         "vaqdic prepare: words.txt: UTF-32LE text, which this command does not read; convert it first, for "
         "example with 'iconv -f UTF-32LE -t UTF-8'\n"},
        {"--strict makes a drop an error", {"prepare", "--strict", "words.txt"}, "b\n" + a32 + "\n", 1, "",
         "vaqdic prepare: words.txt:2: dropped '" + a32 + "': 32 bytes in Windows-1252, more than 31\n"
         "vaqdic prepare: 2 words read, 0 written, 0 duplicates, 1 dropped (1 too long, 0 not in Windows-1252)\n"
         "vaqdic prepare: 1 word dropped; nothing written (--strict)\n"},
        {"an unknown encoding", {"prepare", "--encoding", "latin9", "words.txt"}, "a\n", 2, "",
         "vaqdic prepare: unknown encoding 'latin9' (utf-8 or windows-1252)\nTry 'vaqdic prepare --help'.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The arguments decide where the input goes: into words.txt if they name it, otherwise to
        // standard input, and then the directory starts out empty.
        bool fromFile = std::find(c.args.begin(), c.args.end(), "words.txt") != c.args.end();
        if (fromFile) WriteFile(dir / "words.txt", c.input);
        VaqdicOptions options;
        if (!fromFile) options.input = c.input;
        ToolRun run = RunVaqdic(dir.path(), c.args, options);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_TRUE(run.out == c.out) << c.name << ": " << run.out;
        EXPECT_EQ(run.err, Console(c.err)) << c.name;
        // Holds for the failing cases as well: no run may leave a file of its own beside the
        // input.
        EXPECT_EQ(FilesIn(dir.path()), fromFile ? std::vector<std::string>{"words.txt"} : std::vector<std::string>{})
            << c.name;
    }
}

TEST(PrepareEndToEnd, WritesAFileOnlyWhenToldToReplaceOne) {
    TempDir dir;
    WriteFile(dir / "words.txt", "b\na\n");
    WriteFile(dir / "out.txt", "old\n");
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-o", "out.txt", "words.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vaqdic prepare: out.txt exists; give --force to replace it\n");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n");
    // The refused run must not leave a temporary file behind either.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.txt", "words.txt"}));

    run = RunVaqdic(dir.path(), {"prepare", "--force", "-q", "-o", "out.txt", "words.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(dir / "out.txt"), "a\nb\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.txt", "words.txt"}));

    // A list prepared in place.
    run = RunVaqdic(dir.path(), {"prepare", "-f", "-q", "-o", "words.txt", "words.txt", "out.txt"});
    EXPECT_EQ(run.status, 0);
    // words.txt is both an input and the target, so it has to be read to its end before it is
    // replaced. out.txt holds the same two words from the step before, and merging the lists
    // leaves each once.
    EXPECT_EQ(ReadFile(dir / "words.txt"), "a\nb\n");

    run = RunVaqdic(dir.path(), {"prepare", "-q", "-o", "new.txt", "missing.txt"});
    EXPECT_EQ(run.status, 2);
    // Only the start is compared, since the reason after it is the system's own text.
    EXPECT_THAT(run.err, testing::StartsWith("vaqdic prepare: cannot open missing.txt: "));
    // new.txt must not appear when an input cannot be opened.
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.txt", "words.txt"}));
}

TEST(PrepareEndToEnd, ReplacesNothingButARegularFile) {
    TempDir dir;
    WriteFile(dir / "words.txt", "b\na\n");
    fs::create_directory(dir / "sub");
    // --force allows replacing a file, not a directory, so both rounds expect the same status and
    // message.
    for (bool force : {false, true}) {
        std::vector<std::string> args = {"prepare", "-o", "sub", "words.txt"};
        // Goes in at index 1, right after the command name and before its other arguments.
        if (force) args.insert(args.begin() + 1, "--force");
        ToolRun run = RunVaqdic(dir.path(), args);
        EXPECT_EQ(run.status, 2) << force;
        EXPECT_EQ(run.err, "vaqdic prepare: sub is not a regular file; it is not replaced\n") << force;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_directory(dir / "sub"));
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"sub", "words.txt"})) << force;
    }
}

// More lists than are held open while they are sized: the later ones are
// opened as they are read, and a missing one is still named.
TEST(PrepareEndToEnd, MergesMoreListsThanItHoldsOpen) {
    TempDir dir;
    std::vector<std::string> args = {"prepare", "-q"};
    std::set<std::string> words;
    for (int i = 0; i < 40; ++i) {
        std::string word(1, 'w');
        // Counts down from w39 to w0, so the lists are named in another order than their words
        // must come out in.
        word += std::to_string(39 - i);
        std::string name = word;
        name += ".txt";
        WriteFile(dir / name, word + "\nshared\n");
        words.insert(word);
        args.push_back(name);
    }
    // In all 40 lists, but expected once in the output.
    words.insert("shared");
    // The set gives byte order, not the order of the numbers: w0, w1, w10, w11 and so on, with w2
    // after w19.
    std::string expected;
    for (const std::string& w : words) expected += w + "\n";
    ToolRun run = RunVaqdic(dir.path(), args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out == expected) << run.out;
    args.push_back("missing.txt");
    ToolRun missing = RunVaqdic(dir.path(), args);
    EXPECT_EQ(missing.status, 2);
    // The missing list comes last, after 40 good ones, and still nothing of them may have been
    // written.
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, testing::StartsWith("vaqdic prepare: cannot open missing.txt: "));
}

#ifndef _WIN32
// A named pipe can be read once: what its writer wrote is gone when it is
// closed unread, and a second open waits for another writer.
TEST(PrepareEndToEnd, ReadsANamedPipeOnce) {
    if (OnWindows()) GTEST_SKIP() << "no named pipes of this kind";
    TempDir dir;
    const std::string pipe = dir / "words.pipe";
    // A fatal check returns from the test, so it has to come before the thread starts: destroying
    // a std::thread that has not been joined ends the whole program.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> done{false};
    // A write with no reader fails, rather than ending the test.
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        // Waits until vaqdic opens the pipe for reading, which keeps the two programs in step
        // without any sleep.
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        const char text[] = "pear\nApple\n";
        // Eleven bytes, without the literal's closing NUL. If vaqdic had opened the pipe and
        // closed it unread, the write would fail with -1 and be reported as "no reader".
        EXPECT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1)) << "no reader";
        close(fd);
        // A reader that opens the pipe again gets the end of file at once,
        // rather than waiting for ever.
        while (!done) {
            // O_NONBLOCK makes the open fail at once when nobody is reading, so the loop gets back
            // to its test of done. If a reader is waiting, opening and closing the pipe gives it
            // an end of file.
            int again = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (again >= 0) close(again);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "words.pipe"});
    // Set only once vaqdic has ended, so the writer stands by for a second open during the whole
    // run. Without it the loop would go on and join would never return.
    done = true;
    writer.join();
    // After the join, since the thread relies on SIGPIPE being ignored while it writes.
    signal(SIGPIPE, previous);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "apple\npear\n");
}
#endif

#ifndef _WIN32
// A target that another program makes while prepare reads a named pipe is
// not replaced without --force: the rename is refused, and the temporary
// file removed.
TEST(PrepareEndToEnd, ATargetMadeWhileItReadsIsNotReplaced) {
    if (OnWindows()) GTEST_SKIP() << "no named pipes of this kind";
    TempDir dir;
    const std::string pipe = dir / "words.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    void (*previous)(int) = signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        const char text[] = "pear\nApple\n";
        EXPECT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
        // This falls inside prepare's run: the open above returned only when prepare had the pipe
        // open, and prepare sees the end of its input only at the close below. The target is
        // therefore there before the whole list can have been read.
        WriteFile(dir / "out.txt", "made meanwhile\n");
        close(fd);
    });
    ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-o", "out.txt", "words.pipe"});
    writer.join();
    signal(SIGPIPE, previous);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vaqdic prepare: out.txt exists; give --force to replace it\n");
    // The other program's file must be whole; the check of the directory after it shows that no
    // temporary file remains.
    EXPECT_EQ(ReadFile(dir / "out.txt"), "made meanwhile\n");
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.txt", "words.pipe"}));
}
#endif

// A failure at each call of the operating-system layer in turn: the target
// is the old file or the whole new one, and no temporary file stays.
TEST(PrepareFaults, EachFailingCallLeavesTheTargetAsItWasAndNoTemporaryFile) {
    // The line of 2 MiB of blanks makes the input long without adding a word, so the result stays
    // the four words below.
    const std::string words = "pear\nApple\nfig\n" + std::string(2 << 20, ' ') + "\nkiwi\n";
    const std::string prepared = "apple\nfig\nkiwi\npear\n";
    for (bool targetExists : {true, false}) {
        // The logs have a directory of their own, as FilesIn would otherwise count them among the
        // files that prepare left.
        TempDir logs;
        int calls = 0;
        {
            TempDir dir;
            WriteFile(dir / "words.txt", words);
            // The calls of the very run that the sweep fails in turn.
            if (targetExists) WriteFile(dir / "out.txt", "old\n");
            VaqdicOptions options{"", {"VAQ_FAULT_LOG=" + (logs / "count")}, true};
            ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-f", "-o", "out.txt", "words.txt"}, options);
            ASSERT_EQ(run.status, 0) << run.err;
            std::string log = ReadFile(logs / "count");
            ASSERT_THAT(log, testing::StartsWith("calls "));
            // Skips the six characters of "calls ": a log starting with "calls 25" gives 25, the
            // last call to fail in the sweep.
            calls = std::stoi(log.substr(6));
        }
        // Guards against a sweep that tests next to nothing: the seven different calls named at
        // the end need at least seven calls in the run.
        ASSERT_GT(calls, 6);
        std::set<std::string> failedCalls;
        // Calls are numbered from 1. Each round uses a fresh directory, so nothing left by one
        // failure can hide or cause another.
        for (int at = 1; at <= calls; ++at) {
            TempDir dir;
            WriteFile(dir / "words.txt", words);
            if (targetExists) WriteFile(dir / "out.txt", "old\n");
            std::string log = logs / ("log" + std::to_string(at));
            VaqdicOptions options{"", {"VAQ_FAULT_AT=" + std::to_string(at), "VAQ_FAULT_LOG=" + log}, true};
            ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-f", "-o", "out.txt", "words.txt"}, options);
            std::string faultLine = Lines(ReadFile(log)).at(0);
            // Shows that the run got as far as this call and that the fault did strike there;
            // without it a round in which nothing failed would pass unnoticed.
            ASSERT_THAT(faultLine, testing::StartsWith("fault " + std::to_string(at) + " ")) << "call " << at;
            // The name of the call is the last word of the line, so it is what follows the last
            // blank.
            std::string call = faultLine.substr(faultLine.rfind(' ') + 1);
            if (run.status == 0) {
                // A call whose failure costs nothing: a size taken only to
                // reserve memory, the close of a file only read.
                EXPECT_EQ(ReadFile(dir / "out.txt"), prepared) << call;
            } else {
                EXPECT_EQ(run.status, 2) << call;
                EXPECT_THAT(run.err, testing::StartsWith("vaqdic prepare: ")) << call;
                // Only calls whose failure also failed the run are noted, for the check after the
                // loop.
                failedCalls.insert(call);
                if (targetExists)
                    EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n") << call;
                else
                    EXPECT_FALSE(FileExists(dir / "out.txt")) << call;
            }
            std::vector<std::string> expected = {"words.txt"};
            // The target is there if it was before or if the run succeeded. It goes in at the
            // front because FilesIn sorts its names.
            if (targetExists || run.status == 0) expected.insert(expected.begin(), "out.txt");
            EXPECT_EQ(FilesIn(dir.path()), expected) << call << " at " << at;
        }
        // Each step from reading to renaming must have failed a run at least once. Otherwise the
        // sweep could pass without having tried, say, a failing flush.
        for (const char* call : {"PlatOpenReadAny", "PlatRead", "PlatCreateNewRemovable", "PlatWrite", "PlatFlushFile",
                                 "PlatClose", "PlatRename"})
            EXPECT_EQ(failedCalls.count(call), 1u) << call << " never failed the run";
    }
}

// A Ctrl-C just before each call of the operating-system layer in turn: the
// run ends by the signal, and the target is the old file (or, once renamed,
// the whole new one), with no temporary file left beside it.
TEST(PrepareFaults, AnInterruptAtEachCallLeavesNoTemporaryFile) {
    if (OnWindows()) GTEST_SKIP() << "the countdown raises SIGINT, which Windows programs do not get from Ctrl-C";
    const std::string words = "pear\nApple\nfig\n" + std::string(2 << 20, ' ') + "\nkiwi\n";
    const std::string prepared = "apple\nfig\nkiwi\npear\n";
    TempDir logs;
    int calls = 0;
    {
        // Counted as the runs below go: with a target to replace.
        TempDir dir;
        WriteFile(dir / "words.txt", words);
        WriteFile(dir / "out.txt", "old\n");
        VaqdicOptions options{"", {"VAQ_FAULT_LOG=" + (logs / "count")}, true};
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-f", "-o", "out.txt", "words.txt"}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        calls = std::stoi(ReadFile(logs / "count").substr(6));
    }
    std::set<std::string> interrupted;
    // Turns true once the loop has passed the rename, and from then on the target must be the new
    // file. This needs the rounds to go up one by one and each run to make its calls in the same
    // order.
    bool renamed = false;
    for (int at = 1; at <= calls; ++at) {
        TempDir dir;
        WriteFile(dir / "words.txt", words);
        WriteFile(dir / "out.txt", "old\n");
        std::string log = logs / ("log" + std::to_string(at));
        VaqdicOptions options{"", {"VAQ_INTERRUPT_AT=" + std::to_string(at), "VAQ_FAULT_LOG=" + log}, true};
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-q", "-f", "-o", "out.txt", "words.txt"}, options);
        std::string line = Lines(ReadFile(log)).at(0);
        // Makes sure the signal came at this call, so a run that simply finished is not taken for
        // an interrupted one.
        ASSERT_THAT(line, testing::StartsWith("interrupt " + std::to_string(at) + " ")) << "call " << at;
        std::string call = line.substr(line.rfind(' ') + 1);
        interrupted.insert(call);
        EXPECT_EQ(run.status, -1) << call << ": ended by the signal";
        EXPECT_EQ(run.out, "") << call;
        EXPECT_EQ(ReadFile(dir / "out.txt"), renamed ? prepared : "old\n") << call << " at " << at;
        EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"out.txt", "words.txt"})) << call << " at " << at;
        // Set after the checks, not before them: the signal comes just before the call, so in the
        // round that stops at the rename itself the target is still the old file.
        if (call == "PlatRename") renamed = true;
    }
    // Interrupts while the temporary file was open, and once it was closed.
    for (const char* call : {"PlatWrite", "PlatFlushFile", "PlatClose", "PlatRename"})
        EXPECT_EQ(interrupted.count(call), 1u) << call << " was never interrupted";
}

// ---------------------------------------------------------------- lint

TEST(LintEndToEnd, ReportsEveryProblemWithItsLineAndExits1) {
    TempDir dir;
    WriteFile(dir / "list.txt", "\xEF\xBB\xBF" "apple\nbanana\nBanana\naaa\n" + std::string(32, 'w') +
                                    "\ncaf\xC3\xA9\n" + std::string(80, 'x') + "\nzz\x1Amore\n");
    ToolRun run = RunVaqdic(dir.path(), {"lint", "list.txt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, Console(
              "list.txt:1: UTF-8 byte-order mark: vaqbuild takes its three bytes as part of the first word\n"
              "list.txt:2: out of order: 'banana' after '\xC3\xAF\xC2\xBB\xC2\xBF" "apple' (line 1) (vaqbuild stops here)\n"
              "list.txt:3: repeated: 'banana' after 'banana' (line 2), the same word once case is folded\n"
              "list.txt:4: out of order: 'aaa' after 'banana' (line 3)\n"
              "list.txt:5: word too long: '" + std::string(32, 'w') + "' is 32 bytes, at most 31\n"
              "list.txt:7: line too long: more than 78 characters before its line end\n"
              "list.txt:6: UTF-8 text: vaqbuild stores 'caf\xC3\x83\xC2\xA9' for 'caf\xC3\xA9'; 'vaqdic prepare' "
              "converts the list\n"
              "list.txt:8: Ctrl-Z: vaqbuild stops reading here, and the list goes on after it\n"
              "list.txt: 8 lines, 7 words; lines too long: 1, words too long: 1, out of order: 2, repeated: 1, "
              "byte-order mark: 1 line, UTF-8 text: 1 line, Ctrl-Z: 1 line; vaqbuild stops at line 2\n"));
    // lint only reads: it must leave nothing beside the list.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"list.txt"});
}

TEST(LintEndToEnd, SoundListsExit0) {
    TempDir dir;
    fs::copy_file(std::string(VAQ_EXAMPLES_DIR) + "/" + kDict, dir / kDict);
    fs::copy_file(std::string(VAQ_EXAMPLES_DIR) + "/" + kCommon, dir / kCommon);
    ToolRun run = RunVaqdic(dir.path(), {"lint", kDict});
    EXPECT_EQ(run.status, 0);
    // The counts are left open, so the example lists can change without a change here.
    EXPECT_THAT(run.out, testing::MatchesRegex("VAQ_DICTIONARY\\.TXT: sound: [0-9]+ lines, [0-9]+ words\n"));
    run = RunVaqdic(dir.path(), {"lint", "--common", kCommon});
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, testing::MatchesRegex("VAQ_COMMONWORDS\\.TXT: sound: [0-9]+ lines, [0-9]+ words\n"));
    run = RunVaqdic(dir.path(), {"lint", "missing.txt"});
    // Status 2 is for a run that could not be done, such as a missing file or operand; problems
    // found in a list give 1.
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, testing::StartsWith("vaqdic lint: cannot open missing.txt: "));
    run = RunVaqdic(dir.path(), {"lint"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "vaqdic lint: missing operand\nTry 'vaqdic lint --help'.\n");
}

// The line of the first problem that stops vaqbuild, from lint's report.
uint64_t LintStopLine(const std::string& out) {
    for (const std::string& line : Lines(out)) {
        if (line.find("(vaqbuild stops here)") == std::string::npos) continue;
        size_t colon = line.find(':');
        // The number follows the first colon, and stoull stops at the next one:
        // "VAQ_DICTIONARY.TXT:3: repeated: ..." gives 3. This needs a file name without a colon.
        return std::stoull(line.substr(colon + 1));
    }
    // Zero means no stop, as in BuilderStopLine, so the two compare equal when neither program
    // stops. Real lines are numbered from 1.
    return 0;
}

// The line vaqbuild names when it stops, from its messages.
uint64_t BuilderStopLine(const ToolRun& run) {
    // The two streams are joined, so it does not matter on which of them the message came.
    std::string all = run.out + run.err;
    // Each marker ends right before the line number, so the number is read from just past it.
    for (const char* marker : {"Input line too long. Line ", "' at line ", "  at line "}) {
        size_t at = all.find(marker);
        if (at != std::string::npos) return std::stoull(all.substr(at + std::strlen(marker)));
    }
    return 0;
}

// Gives the same lists to vaqbuild and to lint, and checks that lint names the line at which the
// build really stops, or none if it does not stop.
TEST(LintEndToEnd, StopsWhereVaqbuildStops) {
    const std::vector<std::string> lists = {
        "a\nb\nb\n",
        "b\nA\nc\n",
        "a\r\nb\r\n" + std::string(79, 'c') + "\r\nd\r\n",
        "a\n" + std::string(32, 'z') + "\n",
        "\xEF\xBB\xBF" "zebra\nant\n",
        "x\ry\rz\r" + std::string(90, 'q') + "\n",
        std::string("a\n\0z\nb\nb\n", 9),
        "m\nn\x1A" "a\na\n",
        "a\nb\nc\n",
    };
    for (const std::string& list : lists) {
        TempDir dir;
        WriteFile(dir / kDict, list);
        WriteFile(dir / kCommon, "");
        ToolRun build = RunTool(dir.path());
        ToolRun lint = RunVaqdic(dir.path(), {"lint", kDict});
        EXPECT_EQ(LintStopLine(lint.out), BuilderStopLine(build)) << list << lint.out << build.out << build.err;
        // lint is stricter than the build: a list with a NUL, a Ctrl-Z or a byte-order mark (found
        // by its 0xEF) must not exit 0 even where vaqbuild completes. For the other lists, exit 0
        // and a completed build must go together.
        EXPECT_EQ(lint.status == 0, build.out.find("Successful completion!") != std::string::npos &&
                                        list.find('\0') == std::string::npos && list.find('\x1A') == std::string::npos &&
                                        list.find('\xEF') == std::string::npos)
            << list;
    }
}

// ---------------------------------------------------------------- Debian

// Debian's word lists, as a new user would take them: prepare, build,
// check, and every word that was not dropped found in the database.
TEST(DebianWordLists, PrepareBuildAndFindEveryWord) {
    for (const char* name : {"american-english", "french", "ngerman"}) {
        std::string source = std::string("/usr/share/dict/") + name;
        if (!FileExists(source)) {
            // A list that is not installed fails the test rather than being passed over in
            // silence, and the loop still tries the others.
            ADD_FAILURE() << source << " is not installed (apt-get install wamerican wfrench wngerman)";
            continue;
        }
        TempDir dir;
        WriteFile(dir / kCommon, "the\nof\nand\n");
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-o", kDict, source});
        EXPECT_EQ(run.status, 0) << name << run.err;
        std::set<uint64_t> dropped;
        for (const std::string& line : Lines(run.err)) {
            std::string prefix = "vaqdic prepare: " + source + ":";
            // Messages about a line start with the file's name; the summary does not and is passed
            // over. What follows the prefix is the line number, which stoull reads up to the next
            // colon.
            if (line.rfind(prefix, 0) != 0) continue;
            // A drop is the only message with a line number expected for these lists; anything
            // else fails here.
            EXPECT_THAT(line, HasSubstr(": dropped '")) << name;
            dropped.insert(std::stoull(line.substr(prefix.size())));
        }
        ToolRun lint = RunVaqdic(dir.path(), {"lint", kDict});
        EXPECT_EQ(lint.status, 0) << name << lint.out;

        DbContents db = Build(dir.path());
        ToolRun check = RunVaqdic(dir.path(), {"check", "VAQDIC.DIC"});
        EXPECT_EQ(check.status, 0) << name << check.out << check.err;
        EXPECT_EQ(check.err, "") << name;

        std::set<std::string> stored(db.lexiconWords.begin(), db.lexiconWords.end());
        std::vector<std::string> lines = Lines(ReadFile(source));
        std::string queries;
        size_t looked = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            // The messages count lines from 1, the vector from 0.
            if (dropped.count(i + 1)) continue;
            // Takes the word as far as the first blank, tab or CR. With none of them find_first_of
            // gives npos, and substr then takes the whole line.
            std::string word = lines[i].substr(0, lines[i].find_first_of(" \t\r"));
            if (word.empty()) continue;
            std::string bytes;
            // A word that prepare did not report as dropped must have a Windows-1252 form; without
            // one there is nothing to look up, so the test ends here.
            ASSERT_TRUE(ConsoleToCp1252(word, TextEncoding::kUtf8, &bytes)) << name << ": " << word;
            // Folded as the database stores its words. The cast to unsigned char comes first
            // because bytes above 0x7F are negative where char is signed.
            for (char& c : bytes) c = static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
            EXPECT_EQ(stored.count(bytes), 1u) << name << ": " << word;
            // The word goes in as the list gives it, in UTF-8 and unfolded, so find has to do the
            // conversion and the folding itself.
            queries += word + "\n";
            ++looked;
        }
        // Without this the test would also pass if nearly every word had been dropped and skipped.
        EXPECT_GT(looked, 100000u) << name;
        // Every word the user gave that was not dropped, as given, is found
        // through the database's own index.
        VaqdicOptions options;
        options.input = queries;
        ToolRun find = RunVaqdic(dir.path(), {"find", "--missing", "--encoding", "utf-8", "VAQDIC.DIC"}, options);
        EXPECT_EQ(find.status, 0) << name << find.err;
        // With --missing find prints the words it does not find, so no output means that each
        // query was found.
        EXPECT_EQ(find.out, "") << name;
        EXPECT_EQ(find.err, "") << name;
    }
}

}  // namespace
