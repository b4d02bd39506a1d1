// End to end: vaqdic diff on pairs of databases that the built vaqbuild
// makes, held against comm(1) on their dumps and against a longest common
// subsequence for the common words.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>

#include "testing/test_files.h"
#include "testing/tool_runner.h"

namespace {

using testing::HasSubstr;

// Builds pairs of databases from word lists, runs vaqdic diff on them in a temporary directory,
// and checks both output streams and the exit status. BuildDatabase hands back the file's bytes,
// so a test can store them as old.dic or new.dic, cut them short or change a byte first. Expected
// results come from literal tables, from comm over the two dumps, or from replaying the printed
// script and comparing its length with the shortest possible. Status 0 stands for no difference, 1
// for a difference and 2 for trouble, even when some lines were printed before the trouble was
// met.
const std::string kDict = "VAQ_DICTIONARY.TXT";
const std::string kCommon = "VAQ_COMMONWORDS.TXT";

// Builds a database from the two lists and returns its bytes.
std::string BuildDatabase(const std::string& dictionary, const std::string& common) {
    // Each build gets its own directory, because vaqbuild refuses to run when VAQDIC.DIC already
    // exists there.
    TempDir dir;
    WriteFile(dir / kDict, dictionary);
    WriteFile(dir / kCommon, common);
    ToolRun run = RunTool(dir.path());
    // Success is read from the text: vaqbuild ends with status 1 after a good build as well as
    // after a failed one. This is an EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_THAT(run.out, HasSubstr("Successful completion!")) << run.out << run.err;
    return ReadFile(dir / "VAQDIC.DIC");
}

// Splits at newlines and leaves them out. Empty lines are kept, but text after the last newline is
// dropped, so "a\n\nb" gives "a" and "".
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    return lines;
}

// One run of diff: the four lists to build from, the options placed between "diff" and the file
// names, and the exact output and status.
struct DiffCase {
    const char* name;
    std::string oldDictionary, oldCommon, newDictionary, newCommon;
    std::vector<std::string> options;
    std::string out;
    int status;
};

// Without -c the lexicons are merged in sorted order: b d f against a b c f g gives +a, +c, -d,
// +g. With -c the common words are compared as sequences, so order and repeats count. There, a a c
// a b against a b b c c b keeps a, c and b, which leaves 5 + 6 - 2 * 3 = 5 lines.
TEST(VaqdicDiff, PairsOfDatabases) {
    // Literals such as "\x9a" "al" are split because a hex escape takes in every hex digit that
    // follows it, and 'a' is one. The cases with bytes above 0x7F need words compared as unsigned
    // bytes; as signed ones, 0x9a would sort before 'a'.
    const DiffCase cases[] = {
        {"equal", "apple\nbanana\n", "the\n", "apple\nbanana\n", "the\n", {}, "", 0},
        {"both empty", "", "", "", "", {}, "", 0},
        {"empty against one word", "", "", "apple\n", "", {}, "+apple\n", 1},
        {"one word against empty", "apple\n", "", "", "", {}, "-apple\n", 1},
        {"a word against its prefix", "apple\n", "", "apples\n", "", {}, "-apple\n+apples\n", 1},
        {"its prefix against a word", "apples\n", "", "apple\n", "", {}, "+apple\n-apples\n", 1},
        {"words above 0x7F after zebra", "apple\nzebra\n\x9a" "al\n", "", "apple\nzebra\n\xff" "es\n", "",
         {"-e", "utf-8"},
         "-\xc5\xa1" "al\n+\xc3\xbf" "es\n", 1},
        {"the stored bytes", "apple\nzebra\n\x9a" "al\n", "", "apple\nzebra\n\xff" "es\n", "",
         {"--encoding", "windows-1252"}, "-\x9a" "al\n+\xff" "es\n", 1},
        {"case is folded before the compare", "Apple\nBANANA\n", "", "apple\nbanana\n", "", {}, "", 0},
        {"interleaved", "b\nd\nf\n", "", "a\nb\nc\nf\ng\n", "", {}, "+a\n+c\n-d\n+g\n", 1},
        {"other common words, lexicons compared", "apple\n", "the\nof\n", "apple\n", "of\nthe\n", {}, "", 0},
        {"other common words, compared", "apple\n", "the\nof\nand\n", "apple\n", "the\nand\nof\nof\n",
         {"--common"}, "+and\n+of\n-and\n", 1},
        {"the same common words in another order", "apple\n", "the\nof\n", "apple\n", "of\nthe\n", {"-c"},
         "-the\n+the\n", 1},
        {"a repeat counts", "apple\n", "the\n", "apple\n", "the\nthe\n", {"-c"}, "+the\n", 1},
        {"a change removes before it adds", "x\n", "a\nb\nc\n", "x\n", "a\nd\nc\n", {"-c"}, "-b\n+d\n", 1},
        {"a longer change removes before it adds", "x\n", "a\nb\nc\nd\n", "x\n", "a\ne\nf\nd\n", {"-c"},
         "-b\n-c\n+e\n+f\n", 1},
        {"a change that the search splits", "x\n", "a\na\nc\na\nb\n", "x\n", "a\nb\nb\nc\nc\nb\n", {"-c"},
         "-a\n+b\n+b\n+c\n-a\n", 1},
        {"equal common words", "x\n", "a\nb\n", "y\n", "a\nb\n", {"-c"}, "", 0},
        {"quiet, different", "apple\n", "", "banana\n", "", {"-q"}, "", 1},
        {"quiet, equal", "apple\n", "", "apple\n", "", {"--quiet"}, "", 0},
        {"summary", "apple\nbanana\ncherry\n", "", "apple\ncherry\ndate\nfig\n", "", {"-s"},
         "old.dic: 3 words, new.dic: 4 words, 2 added, 1 removed\n", 1},
        {"summary, equal", "apple\n", "", "apple\n", "", {"--summary"},
         "old.dic: 1 word, new.dic: 1 word, 0 added, 0 removed\n", 0},
        {"summary of the common words", "x\n", "a\nb\n", "x\n", "b\nc\nd\n", {"-cs"},
         "old.dic: 2 common words, new.dic: 3 common words, 2 added, 1 removed\n", 1},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "old.dic", BuildDatabase(c.oldDictionary, c.oldCommon));
        WriteFile(dir / "new.dic", BuildDatabase(c.newDictionary, c.newCommon));
        std::vector<std::string> args = {"diff"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The names are relative to the temporary directory, so the summary shows them as plain
        // "old.dic" and "new.dic".
        args.insert(args.end(), {"old.dic", "new.dic"});
        ToolRun run = RunVaqdic(dir.path(), args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
}

// comm -3 of the two dumps, as diff writes it: a line only in the first
// file as '-', only in the second (comm's tab) as '+'.
std::string CommAsDiff(const TempDir& dir, const std::string& oldDump, const std::string& newDump) {
    // comm expects sorted input, and LC_ALL=C makes it compare plain bytes, the order in which the
    // lexicon is stored. Under another locale it could take the dumps for unsorted.
    WriteFile(dir / "old.txt", oldDump);
    WriteFile(dir / "new.txt", newDump);
    // The / binds tighter than +, so each path is joined before the command is put together. The
    // single quotes keep a path with blanks in one piece.
    std::string command = "LC_ALL=C comm -3 '" + dir / "old.txt" + "' '" + dir / "new.txt" + "' > '" +
                          dir / "comm.txt" + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string out;
    for (const std::string& line : SplitLines(ReadFile(dir / "comm.txt"))) {
        // Appended piece by piece: g++ 12 takes "+" + line.substr(1) for an
        // overlapping copy (-Wrestrict).
        bool added = line[0] == '\t';
        // With -3, comm puts one tab before a line found only in the second file and nothing
        // before one found only in the first. So "\tfig" becomes "+fig" and "date" becomes
        // "-date".
        out += added ? '+' : '-';
        out.append(line, added ? 1 : 0);
        out += '\n';
    }
    return out;
}

// Diff against comm on one pair of databases, in the stored bytes, and the
// summary's counts against the list.
void ExpectDiffAsComm(const std::string& oldDb, const std::string& newDb) {
    TempDir dir;
    WriteFile(dir / "old.dic", oldDb);
    WriteFile(dir / "new.dic", newDb);
    // Both dumps and the diff use windows-1252, which writes the stored bytes as they are, so comm
    // and diff see the same text in the same order.
    ToolRun oldDump = RunVaqdic(dir.path(), {"dump", "-e", "windows-1252", "old.dic"});
    ToolRun newDump = RunVaqdic(dir.path(), {"dump", "-e", "windows-1252", "new.dic"});
    // A failed dump would leave comm with nothing useful to compare, so the function returns here.
    // An ASSERT leaves this function but not the test that called it.
    ASSERT_EQ(oldDump.status, 0);
    ASSERT_EQ(newDump.status, 0);
    std::string expected = CommAsDiff(dir, oldDump.out, newDump.out);
    ToolRun run = RunVaqdic(dir.path(), {"diff", "-e", "windows-1252", "old.dic", "new.dic"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, expected.empty() ? 0 : 1);
    // Compared inside EXPECT_TRUE, so a failure prints one short line and not two lists of
    // thousands of words.
    EXPECT_TRUE(run.out == expected) << "diff and comm -3 differ";
    size_t added = 0, removed = 0;
    // The conditional yields one of the two counters itself, not a copy, and the ++ outside the
    // parentheses raises that one.
    for (const std::string& line : SplitLines(expected)) (line[0] == '+' ? added : removed)++;
    ToolRun summary = RunVaqdic(dir.path(), {"diff", "-s", "old.dic", "new.dic"});
    // The expected text has the plural fixed, so neither database may hold exactly one word: the
    // summary then says "1 word".
    EXPECT_EQ(summary.out, "old.dic: " + std::to_string(SplitLines(oldDump.out).size()) + " words, new.dic: " +
                               std::to_string(SplitLines(newDump.out).size()) + " words, " + std::to_string(added) +
                               " added, " + std::to_string(removed) + " removed\n");
}

// Random lexicons of words from the whole stored byte range, each pair a
// release and the next: words removed, words added among them and at both
// ends.
TEST(VaqdicDiff, AgreesWithCommOnRandomPairs) {
    // The seed is fixed and the standard defines the numbers mt19937 gives, so a failing pair
    // comes back on the next run.
    std::mt19937 rng(7);
    // The pool has no capitals. Folding one would change a word after the set had sorted it, and
    // the build could then refuse the list as out of order.
    const char pool[] = "abcz09'-~\x80\x9a\x9c\xdf\xe0\xe9\xff";
    auto word = [&] {
        std::string w;
        // Gives 1 to 8 characters, well within the limit of 31. The - 1 leaves out the zero byte
        // that ends the pool.
        for (size_t i = 0, n = rng() % 8 + 1; i < n; ++i) w += pool[rng() % (sizeof pool - 1)];
        return w;
    };
    for (int pair = 0; pair < 6; ++pair) {
        SCOPED_TRACE(pair);
        // A set fits what vaqbuild demands: it drops repeats, which the build refuses, and
        // std::string compares its characters as unsigned, so bytes above 0x7F come after 'z' and
        // '~'.
        std::set<std::string> a, b;
        for (int i = 0, n = static_cast<int>(rng() % 3000); i < n; ++i) a.insert(word());
        // Drops about one word in ten. The draws that follow add up to 299 words, and one of them
        // may bring a dropped word back or repeat one already there.
        for (const std::string& w : a)
            if (rng() % 10 != 0) b.insert(w);
        for (int i = 0, n = static_cast<int>(rng() % 300); i < n; ++i) b.insert(word());
        std::string oldList, newList;
        for (const std::string& w : a) oldList += w + "\n";
        for (const std::string& w : b) newList += w + "\n";
        // The common words differ on purpose: a diff of the lexicons must not report them.
        ExpectDiffAsComm(BuildDatabase(oldList, "a\n"), BuildDatabase(newList, ""));
    }
}

TEST(VaqdicDiff, AgreesWithCommOnTwoDebianLists) {
    std::string dbs[2];
    const char* names[2] = {"american-english", "british-english"};
    for (int i = 0; i < 2; ++i) {
        // The path is absolute because the tool runs inside the temporary directory.
        std::string source = std::string("/usr/share/dict/") + names[i];
        if (!FileExists(source)) GTEST_FAIL() << source << " is not installed (apt-get install wamerican wbritish)";
        TempDir dir;
        ToolRun run = RunVaqdic(dir.path(), {"prepare", "-o", kDict, source});
        ASSERT_EQ(run.status, 0) << run.err;
        // The prepared list is read back and built in a directory of its own. The American list
        // becomes the old database and the British one the new, so '+' marks words only the
        // British list has.
        dbs[i] = BuildDatabase(ReadFile(dir / kDict), "the\n");
    }
    ExpectDiffAsComm(dbs[0], dbs[1]);
}

// The length of a longest common subsequence, by the table every textbook
// gives: the shortest script has n + m - 2 * that many lines.
size_t LongestCommonSubsequence(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // t[i][j] is the length for the first i words of a and the first j of b. The extra row and
    // column of zeros stand for an empty beginning and keep i - 1 and j - 1 in range.
    std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// Whether the lines, in their order, turn a into b with words kept in both
// between them: some path through a and b takes each '-' line as the next
// word of a, each '+' line as the next word of b, and anything else as a
// word both keep.
bool IsEditScript(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::string& script) {
    using Place = std::pair<size_t, size_t>;
    // Adds to the given places those reached by keeping equal words, one step at a time. Each stop
    // stays in the set, as the script may remove or add a word that could also have been kept. The
    // insert is tested first, so a place at the end of a list is still recorded, and a walk ends
    // where an earlier one has already passed.
    auto keep = [&](std::set<Place> places) {
        std::set<Place> all;
        for (Place p : places)
            for (; all.insert(p).second && p.first < a.size() && p.second < b.size() && a[p.first] == b[p.second];)
                p = {p.first + 1, p.second + 1};
        return all;
    };
    // Following all places at once avoids guessing which of several equal words a line means. For
    // a = {a, b}, b = {b, c} and the lines -a, +c: the start is (0,0), -a leads to (1,0), keeping
    // b adds (2,1), and +c leads to (2,2), the end of both.
    std::set<Place> reached = keep({{0, 0}});
    for (const std::string& line : SplitLines(script)) {
        std::set<Place> next;
        const std::string w = line.substr(1);
        // A place the line does not fit is dropped. Once no place is left the set stays empty, and
        // the result is false.
        for (auto [i, j] : reached) {
            if (line[0] == '-' && i < a.size() && a[i] == w) next.insert({i + 1, j});
            if (line[0] == '+' && j < b.size() && b[j] == w) next.insert({i, j + 1});
        }
        reached = keep(next);
    }
    return reached.count({a.size(), b.size()}) == 1;
}

// Several shortest scripts can exist for one pair, so the text is not compared. The script must
// turn a into b, and its line count must be the least possible; neither check is enough alone.
TEST(VaqdicDiff, CommonWordsGetAShortestEditScript) {
    std::mt19937 rng(11);
    // Four words in lists of 0 to 11 make repeats and chance matches frequent, which is where a
    // choice between scripts arises.
    const std::vector<std::string> alphabet = {"a", "b", "c", "the"};
    for (int pair = 0; pair < 40; ++pair) {
        SCOPED_TRACE(pair);
        std::vector<std::string> a, b;
        for (size_t i = 0, n = rng() % 12; i < n; ++i) a.push_back(alphabet[rng() % alphabet.size()]);
        for (size_t i = 0, n = rng() % 12; i < n; ++i) b.push_back(alphabet[rng() % alphabet.size()]);
        std::string oldCommon, newCommon;
        for (const std::string& w : a) oldCommon += w + "\n";
        for (const std::string& w : b) newCommon += w + "\n";
        TempDir dir;
        // Both lexicons hold the same single word, so a difference can come from the common words
        // alone.
        WriteFile(dir / "old.dic", BuildDatabase("x\n", oldCommon));
        WriteFile(dir / "new.dic", BuildDatabase("x\n", newCommon));
        ToolRun run = RunVaqdic(dir.path(), {"diff", "-c", "old.dic", "new.dic"});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, a == b ? 0 : 1);
        EXPECT_TRUE(IsEditScript(a, b, run.out)) << run.out;
        EXPECT_EQ(SplitLines(run.out).size(), a.size() + b.size() - 2 * LongestCommonSubsequence(a, b)) << run.out;
    }
}

// The worked database: the lexicon at 512, entries 5 'apple' at 512,
// 6 'banana' at 518, 6 'cherry' at 525 and the closing byte at 532.
std::string Damaged(size_t at, char byte) {
    // The database has 533 bytes, and the index in the next step is not checked, so at must stay
    // below that.
    std::string db = BuildDatabase("apple\nbanana\ncherry\n", "the\n");
    db[at] = byte;
    return db;
}

TEST(VaqdicDiff, Trouble) {
    const std::string sound = BuildDatabase("apple\nbanana\ncherry\n", "the\n");
    // The ending of a report that comes after lines were already printed. Damage met before the
    // first line is reported without the second sentence.
    const std::string tail =
        "; 'vaqdic check new.dic' tells more\nvaqdic diff: the lines printed before this are incomplete\n";
    // Offsets follow the layout above Damaged. Byte 513 makes 'apple' into 'cpple', which sorts
    // after 'cherry': three removals and '+cpple' are printed before 'banana' at 518 proves out of
    // order. Byte 522 lies inside 'banana', yet the report gives 518, where its entry starts. At
    // 48 the length of 'the' becomes 9, more than the common words hold. The row with the early
    // closing byte is changed later through its index 5, so a row put in before it shifts that
    // change to the wrong case.
    struct Case {
        const char* name;
        std::string newDb;  // empty: no such file
        std::vector<std::string> options;
        std::string out;
        std::string err;  // exact, or the start when it ends in "..."
    } cases[] = {
        {"a missing file", "", {}, "", "vaqdic diff: new.dic: cannot open: ..."},
        {"no database", "This is a word list, not a database:\napple\nbanana\ncherry\n", {}, "",
         "vaqdic diff: new.dic: not a version 5 database (no version 5 and 'VAQdict' at its start); "
         "'vaqdic check new.dic' tells more\n"},
        {"cut inside its lexicon", sound.substr(0, 520), {}, "",
         "vaqdic diff: new.dic: the lexicon does not fit the file (lexofst 512, lexlen 21); "
         "'vaqdic check new.dic' tells more\n"},
        {"a word out of order", Damaged(513, 'c'), {}, "-apple\n-banana\n-cherry\n+cpple\n",
         "vaqdic diff: new.dic: offset 518: the lexicon is damaged here (a word out of order)" + tail},
        {"an entry's length broken", Damaged(518, 40), {}, "",
         "vaqdic diff: new.dic: offset 518: the lexicon is damaged here; 'vaqdic check new.dic' tells more\n"},
        {"the closing byte early", Damaged(525, 0), {}, "-banana\n+bznana\n",
         "vaqdic diff: new.dic: offset 525: the lexicon is damaged here" + tail},
        {"a capital", Damaged(522, 'A'), {"-q"}, "",
         "vaqdic diff: new.dic: offset 518: the lexicon is damaged here (a word no database stores); "
         "'vaqdic check new.dic' tells more\n"},
        {"the common words damaged", Damaged(48, 9), {"-c"}, "",
         "vaqdic diff: new.dic: offset 48: the common words are damaged here; 'vaqdic check new.dic' tells "
         "more\n"},
        {"a word UTF-8 cannot show", BuildDatabase("apple\nbanana\ncherry\n\x81x\n", "the\n"), {}, "",
         "vaqdic diff: new.dic: offset 532: '\\x81x' cannot be written in utf-8; not written\n"
         "vaqdic diff: some words could not be written; '--encoding windows-1252' writes every word\n"},
        {"quiet and summary", sound, {"-q", "-s"}, "",
         "vaqdic diff: --quiet and --summary exclude each other\nTry 'vaqdic diff --help'.\n"},
    };
    // The closing byte early leaves 'cherry' unread; 'bznana' shows that the
    // lines before the damage are printed.
    cases[5].newDb[520] = 'z';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "old.dic", sound);
        if (!c.newDb.empty()) WriteFile(dir / "new.dic", c.newDb);
        std::vector<std::string> args = {"diff", "-e", "utf-8"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"old.dic", "new.dic"});
        ToolRun run = RunVaqdic(dir.path(), args);
        EXPECT_EQ(run.out, c.out);
        // An expected text ending in "..." is compared only up to the dots, which leaves the
        // reason after "cannot open: " unchecked.
        if (c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0)
            EXPECT_THAT(run.err, testing::StartsWith(c.err.substr(0, c.err.size() - 3)));
        else
            EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, 2);
    }
    // The same damage in both: the words there are in both, but the order
    // that the merge relies on is broken all the same.
    TempDir dir;
    // Comparing the two files' bytes would find no difference here. The summary must still print
    // no counts, and the report names old.dic, although new.dic has the same damage.
    WriteFile(dir / "old.dic", Damaged(513, 'c'));
    WriteFile(dir / "new.dic", Damaged(513, 'c'));
    ToolRun alike = RunVaqdic(dir.path(), {"diff", "-s", "old.dic", "new.dic"});
    EXPECT_EQ(alike.out, "");
    EXPECT_EQ(alike.err,
              "vaqdic diff: old.dic: offset 518: the lexicon is damaged here (a word out of order); 'vaqdic check "
              "old.dic' tells more\n");
    EXPECT_EQ(alike.status, 2);
    ToolRun one = RunVaqdic(dir.path(), {"diff", "old.dic"});
    EXPECT_EQ(one.err, "vaqdic diff: missing operand\nTry 'vaqdic diff --help'.\n");
    EXPECT_EQ(one.status, 2);
}

// Another program cuts either database under its view, the first one also
// after the second is mapped: the report names that file, and nothing is
// read from it afterwards.
TEST(VaqdicDiff, AFileCutWhileItIsReadIsReported) {
    const std::string db = BuildDatabase("apple\nbanana\n", "the\n");
    // cut is the file the report must name. In the last row that is old.dic, although the cut
    // comes at the second mapping.
    struct Case {
        std::vector<std::string> env;
        const char* cut;
    } cases[] = {
        {{"VAQ_CUT_MAPPED_AT=1"}, "old.dic"},
        {{"VAQ_CUT_MAPPED_AT=2"}, "new.dic"},
        {{"VAQ_CUT_MAPPED_AT=2", "VAQ_CUT_MAPPED_FIRST=1"}, "old.dic"},
    };
    for (const Case& c : cases) {
        // The last setting differs from row to row and so identifies the case; env must not be
        // empty, as back() needs an element.
        SCOPED_TRACE(c.env.back());
        TempDir dir;
        WriteFile(dir / "old.dic", db);
        WriteFile(dir / "new.dic", db);
        VaqdicOptions options;
        options.withFaults = true;
        options.env = c.env;
        ToolRun run = RunVaqdic(dir.path(), {"diff", "old.dic", "new.dic"}, options);
        // The files are equal, so an undisturbed run would also print nothing. The message and
        // status 2, where equality gives 0, show that the cut was noticed.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  std::string("vaqdic diff: ") + c.cut + ": the file was changed by another program while it was read\n");
        EXPECT_EQ(run.status, 2);
    }
}

}  // namespace
