// End to end: vaqdic's reading commands on databases the built vaqbuild
// makes, each run in a fresh directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "testing/db_check.h"
#include "testing/platform_expect.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"

namespace {

// RunTool passes the builder no arguments, so these names must match the ones it reads and writes
// in its working directory.
const std::string kDict = "VAQ_DICTIONARY.TXT";
const std::string kCommon = "VAQ_COMMONWORDS.TXT";
const std::string kDb = "VAQDIC.DIC";

// Ends each word with LF, the last one too, and gives an empty string for no words. That is the
// form find and dump print, so the result serves both as input and as expected output.
std::string Lines(const std::vector<std::string>& words) {
    std::string s;
    for (const std::string& w : words) s += w + "\n";
    return s;
}

// Builds VAQDIC.DIC in dir with the built vaqbuild.
void Build(const TempDir& dir, const std::string& dictionary, const std::string& common) {
    WriteFile(dir / kDict, dictionary);
    WriteFile(dir / kCommon, common);
    ToolRun run = RunTool(dir.path());
    // A failed ASSERT returns from Build alone; the calling test runs on and meets the missing or
    // bad database in its own checks.
    ASSERT_THAT(run.out, testing::HasSubstr("Successful completion!")) << run.out << run.err;
}

// Everything the reading commands promise, on one pair of lists.
void ExpectReadBack(const std::string& dictionary, const std::string& common) {
    TempDir dir;
    Build(dir, dictionary, common);
    const std::string db = ReadFile(dir / kDb);
    DbContents contents = ReadDatabase(db);
    // The reference reader has to accept the file first, since its word lists are the expected
    // values for all that follows.
    ASSERT_THAT(contents.problems, testing::IsEmpty());

    ToolRun check = RunVaqdic(dir.path(), {"check", kDb});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, kDb + ": sound: " + std::to_string(contents.lexiconWords.size()) + " words, " +
                             std::to_string(contents.commonWords.size()) + " common words, " +
                             std::to_string(db.size()) + " bytes\n");

    // Every word, in the file's own bytes: all found, printed as given.
    std::string all = Lines(contents.lexiconWords);
    ToolRun found = RunVaqdic(dir.path(), {"find", "--encoding", "windows-1252", kDb}, all);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.err, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole word lists.
    EXPECT_TRUE(found.out == all) << "find did not print every word back";
    // --missing changes what is printed, not what the status means: 0 says that all queries were
    // found, even though nothing is printed here. Below, where no query is found, both forms exit
    // 1.
    ToolRun none = RunVaqdic(dir.path(), {"find", "--missing", "-e", "windows-1252", kDb}, all);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");

    // Absent words: every word with a byte added, none of which is stored.
    std::vector<std::string> absent;
    // With both 'ab' and 'ab!' in the list, 'ab!' is no absent word, so candidates are looked up
    // here first. The length test keeps a query within 31 bytes after the added one.
    std::set<std::string> stored(contents.lexiconWords.begin(), contents.lexiconWords.end());
    for (const std::string& w : contents.lexiconWords)
        if (w.size() < 31 && !stored.count(w + "!")) absent.push_back(w + "!");
    // Without queries find exits 0, so the expected status of 1 would be wrong for an empty list.
    if (!absent.empty()) {
        ToolRun missing = RunVaqdic(dir.path(), {"find", "--missing", "-e", "windows-1252", kDb}, Lines(absent));
        EXPECT_EQ(missing.status, 1);
        EXPECT_TRUE(missing.out == Lines(absent));
        ToolRun notFound = RunVaqdic(dir.path(), {"find", "-e", "windows-1252", kDb}, Lines(absent));
        EXPECT_EQ(notFound.status, 1);
        EXPECT_EQ(notFound.out, "");
    }
    ToolRun commons = RunVaqdic(dir.path(), {"find", "--common", "-e", "windows-1252", kDb},
                                Lines(contents.commonWords));
    EXPECT_EQ(commons.status, 0);

    // The dump round trip: the two dumps build the same bytes again.
    ToolRun lexicon = RunVaqdic(dir.path(), {"dump", "--encoding", "windows-1252", kDb});
    // Windows-1252 is needed for the round trip: a UTF-8 dump leaves out words holding a byte that
    // has no character. The joined form --encoding=X is used here, beside the two-argument and -e
    // forms above.
    ToolRun commonDump = RunVaqdic(dir.path(), {"dump", "--common", "--encoding=windows-1252", kDb});
    EXPECT_EQ(lexicon.status, 0);
    EXPECT_EQ(lexicon.err, "");
    EXPECT_EQ(commonDump.status, 0);
    EXPECT_TRUE(lexicon.out == all);
    EXPECT_TRUE(commonDump.out == Lines(contents.commonWords));
    // A second directory keeps the first database in place, both for the comparison and for the
    // info runs below.
    TempDir again;
    Build(again, lexicon.out, commonDump.out);
    EXPECT_TRUE(ReadFile(again / kDb) == db) << "the dumps did not rebuild the database byte for byte";

    ToolRun info = RunVaqdic(dir.path(), {"info", kDb});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.err, "");
    // The newlines on both sides pin a whole line: 'words:' cannot match inside 'common words:',
    // nor a count of 3 at the start of 30.
    EXPECT_THAT(info.out, testing::HasSubstr("\nwords:              " +
                                             std::to_string(contents.lexiconWords.size()) + "\n"));
    EXPECT_THAT(info.out, testing::HasSubstr("\nsize:               " + std::to_string(db.size()) + " bytes\n"));
    EXPECT_THAT(info.out, testing::HasSubstr("\nnidxwds:            " +
                                             std::to_string(contents.field[kNidxwds]) + "\n"));
    ToolRun json = RunVaqdic(dir.path(), {"info", "--json", kDb});
    EXPECT_EQ(json.status, 0);
    EXPECT_THAT(json.out, testing::HasSubstr("\"common_words\": " + std::to_string(contents.commonWords.size()) +
                                             ",\n"));
    EXPECT_THAT(json.out, testing::HasSubstr("\"lexlen\": " + std::to_string(contents.field[kLexlen]) + ",\n"));
}

TEST(VaqdicEndToEnd, Examples) {
    ExpectReadBack(ReadFile(std::string(VAQ_EXAMPLES_DIR) + "/" + kDict),
                   ReadFile(std::string(VAQ_EXAMPLES_DIR) + "/" + kCommon));
}

TEST(VaqdicEndToEnd, LargeGeneratedList) {
    auto lists = RandomLists(42, 60000);
    ExpectReadBack(lists.first, lists.second);
}

// Some 6000 blocks: check walks the lexicon in runs and looks the words up
// on several threads.
TEST(VaqdicEndToEnd, ListOfManyBlocks) {
    auto lists = RandomLists(43, 300000);
    ExpectReadBack(lists.first, lists.second);
}

// Here the absent words are skipped, find gets empty input, and the dumps must be empty and still
// rebuild the same database.
TEST(VaqdicEndToEnd, EmptyLists) { ExpectReadBack("", ""); }

TEST(VaqdicEndToEnd, WorkedExampleInfo) {
    TempDir dir;
    Build(dir, "apple\nBanana\ncherry\n", "The\na\n");
    ToolRun info = RunVaqdic(dir.path(), {"info", kDb});
    EXPECT_EQ(info.status, 0);
    // The sizes follow from the lists. An entry is a length byte and its letters, and a zero byte
    // closes a section: the lexicon takes 6 + 7 + 7 + 1 = 21 bytes, the common words 4 + 2 + 1 =
    // 7. So the index starts at 48 + 7 = 55, and the file ends at 512 + 21 = 533. The block fill
    // leaves out the closing byte: 20 / 512 is 3.9%. The mean word length is 17 / 3 = 5.67.
    EXPECT_EQ(info.out,
              "file:               VAQDIC.DIC\n"
              "size:               533 bytes\n"
              "version:            5\n"
              "signature:          VAQdict\n"
              "lexofst:            512\n"
              "lexlen:             21\n"
              "indofst:            55\n"
              "nidxwds:            1\n"
              "indswd:             6\n"
              "dicpln:             512\n"
              "cwdofst:            48\n"
              "cwdlen:             7\n"
              "cwdmln:             3\n"
              "flags:              0 (Extended_ANSI_Guessing off)\n"
              "words:              3\n"
              "common words:       2\n"
              "blocks:             1\n"
              "words per block:    3.0\n"
              "block fill:         3.9%\n"
              "word length:        min 5, mean 5.67, max 6\n"
              "common word length: min 1, mean 2.00, max 3\n");
    ToolRun find = RunVaqdic(dir.path(), {"find", kDb, "apple", "APPLE", "kiwi", "cherry"});
    // One query not found, 'kiwi', is enough for status 1. 'APPLE' matches the stored 'apple' and
    // is printed as it was typed, not as it is stored.
    EXPECT_EQ(find.status, 1);
    EXPECT_EQ(find.out, "apple\nAPPLE\ncherry\n");
    EXPECT_EQ(find.err, "");
    ToolRun missing = RunVaqdic(dir.path(), {"find", "--missing", kDb, "apple", "kiwi"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "kiwi\n");
    ToolRun all = RunVaqdic(dir.path(), {"find", kDb, "banana"});
    EXPECT_EQ(all.status, 0);
    ToolRun common = RunVaqdic(dir.path(), {"find", "-c", kDb, "the", "apple"});
    // 'apple' is in the lexicon but not among the common words, and with -c only the latter count.
    EXPECT_EQ(common.status, 1);
    EXPECT_EQ(common.out, "the\n");
    // Short options together, as most tools take them.
    ToolRun together = RunVaqdic(dir.path(), {"find", "-mc", kDb, "the", "apple"});
    // -m and -c combine: what is printed is the query lacking from the common words.
    EXPECT_EQ(together.status, 1);
    EXPECT_EQ(together.out, "apple\n");
    EXPECT_EQ(together.err, "");
}

TEST(VaqdicEndToEnd, BatchQueriesWithLineEndsAndBlankLines) {
    TempDir dir;
    Build(dir, "apple\nBanana\ncherry\n", "");
    ToolRun run = RunVaqdic(dir.path(), {"find", kDb}, "apple\r\n\nkiwi\ncherry");
    // The CR before an LF is not part of the query, the blank line is no query, and the last line
    // counts without a line end. The status comes from 'kiwi' alone.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "apple\ncherry\n");
    ToolRun missing = RunVaqdic(dir.path(), {"find", "-m", kDb}, "apple\r\n\nkiwi\ncherry");
    EXPECT_EQ(missing.out, "kiwi\n");
    // A line far longer than any word, and longer than the reading buffer.
    std::string huge(3 << 20, 'x');
    // The long line must come back whole, 3145728 bytes, and the short queries around it must
    // still be found, which shows that the line boundaries survive the refilling of the buffer.
    ToolRun longLine = RunVaqdic(dir.path(), {"find", "-m", kDb}, "apple\n" + huge + "\ncherry\n");
    EXPECT_EQ(longLine.status, 1);
    EXPECT_TRUE(longLine.out == huge + "\n");
    // A byte-order mark before the first query, as Windows editors save.
    ToolRun bom = RunVaqdic(dir.path(), {"find", "-e", "utf-8", kDb}, "\xEF\xBB\xBF" "apple\ncherry\n");
    // In the input above the literal is split after the mark because 'a' is a hex digit and would
    // otherwise join the escape before it. Were the mark taken as part of the first query, 'apple'
    // would not be found and the status would be 1.
    EXPECT_EQ(bom.status, 0) << bom.err;
    EXPECT_EQ(bom.out, "apple\ncherry\n");
    EXPECT_EQ(bom.err, "");
    ToolRun empty = RunVaqdic(dir.path(), {"find", kDb}, "");
    // No query means none was missing, hence 0.
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
}

// Text on the console against Windows-1252 in the file.  Standard input
// carries the bytes unchanged on every platform, so the queries go there.
TEST(VaqdicEndToEnd, Encodings) {
    TempDir dir;
    // caf\xe9, \x9cuvre, z\xfcrich and a word with 0x81, which Windows-1252
    // leaves undefined and so UTF-8 cannot show.
    Build(dir, "caf\xc9\nzebra\nz\xdcrich\n\x81x\n\x8cuvre\n", "");
    ToolRun utf8 = RunVaqdic(dir.path(), {"find", "--encoding", "utf-8", kDb},
                             "café\nCAFÉ\nzürich\nŒUVRE\nĉu\n\xff\xfe\n");
    // 'CAFÉ' and 'ŒUVRE' are found because case folding covers letters above ASCII too. A query
    // that cannot be converted counts as not found, so it gives status 1 and a message with its
    // line number, while the other queries are still answered.
    EXPECT_EQ(utf8.status, 1);
    EXPECT_EQ(utf8.out, "café\nCAFÉ\nzürich\nŒUVRE\n");
    EXPECT_EQ(utf8.err,
              "vaqdic find: line 5: holds a character that Windows-1252 cannot hold; not found\n"
              "vaqdic find: line 6: not valid UTF-8; not found\n");
    // A query on the command line is quoted as text, never as the bytes
    // that make no character, nor as control bytes for the terminal.
    // (Windows hands the arguments over in its code page.)
    if (!OnWindows()) {
        ToolRun arg = RunVaqdic(dir.path(), {"find", "--encoding", "utf-8", kDb, "caf\xe9", "\x1b[2Jz"});
        EXPECT_EQ(arg.status, 1);
        EXPECT_EQ(arg.out, "");
        // Only the first query has a message. The second, with its escape byte, is valid UTF-8 and
        // simply not found, which find without --missing passes over in silence.
        EXPECT_EQ(arg.err, "vaqdic find: 'caf?': not valid UTF-8; not found\n");
    }
    // The last query is UTF-8 in this source, so as Windows-1252 it reads as five characters,
    // 'cafÃ©', and is not found; hence status 1.
    ToolRun cp = RunVaqdic(dir.path(), {"find", "--encoding", "windows-1252", kDb}, "caf\xe9\n\x9cuvre\ncafé\n");
    EXPECT_EQ(cp.status, 1);
    EXPECT_EQ(cp.out, "caf\xe9\n\x9cuvre\n");

    ToolRun dump = RunVaqdic(dir.path(), {"dump", "-e", "utf-8", kDb});
    // One word that cannot be written makes the status 1, yet the words after it are still dumped.
    // The Windows-1252 dump below passes the same byte through and exits 0.
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.out, "café\nzebra\nzürich\nœuvre\n");
    EXPECT_THAT(dump.err, testing::HasSubstr("'\\x81x' cannot be written in utf-8; not written"));
    ToolRun raw = RunVaqdic(dir.path(), {"dump", "-e", "windows-1252", kDb});
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out, "caf\xe9\nzebra\nz\xfcrich\n\x81x\n\x9cuvre\n");
}

// Queries and file names on the command line arrive as typed: on Windows
// from the UTF-16 command line, whatever its ANSI code page holds.
TEST(VaqdicEndToEnd, ArgumentsAsTyped) {
    TempDir dir;
    Build(dir, "caf\xc9\nzebra\n", "");
    // The literal is split before 'es' because 'e' is a hex digit and would be read as part of the
    // escape.
    const std::string name = "\xce\xa9mega-donn\xc3\xa9" "es.dic";  // Ωmega-données.dic
    WriteFile(dir / name, ReadFile(dir / kDb));
    ToolRun found = RunVaqdic(dir.path(), {"find", "-e", "utf-8", name, "caf\xc3\xa9", "CAF\xc3\x89"});
    EXPECT_EQ(found.err, "");
    EXPECT_EQ(found.out, "caf\xc3\xa9\nCAF\xc3\x89\n");
    EXPECT_EQ(found.status, 0);
    ToolRun lacking = RunVaqdic(dir.path(), {"find", "-e", "utf-8", "-m", kDb, "\xce\xa9mega"});
    // A query that Windows-1252 cannot hold is still printed by -m, since it is certainly not in
    // the database; the reason goes to standard error. Being valid UTF-8, it is quoted there
    // unchanged.
    EXPECT_EQ(lacking.out, "\xce\xa9mega\n");
    EXPECT_EQ(lacking.err, "vaqdic find: '\xce\xa9mega': holds a character that Windows-1252 cannot hold; not found\n");
    EXPECT_EQ(lacking.status, 1);
    ToolRun check = RunVaqdic(dir.path(), {"check", name});
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.status, 0);
}

// JSON is UTF-8 whatever the name of the file: a name in Windows-1252 is
// converted, and a byte that is no UTF-8 becomes U+FFFD.
TEST(VaqdicEndToEnd, InfoJsonIsUtf8WhateverTheFileName) {
    if (OnWindows()) GTEST_SKIP() << "file names are not bytes there";
    TempDir dir;
    Build(dir, "apple\n", "a\n");
    const std::string db = ReadFile(dir / kDb);
    WriteFile(dir / "caf\xe9.dic", db);
    ToolRun cp = RunVaqdic(dir.path(), {"info", "--json", "-e", "windows-1252", "caf\xe9.dic"});
    EXPECT_EQ(cp.status, 0) << cp.err;
    // Byte 0xE9 is é in Windows-1252, so it becomes the two bytes C3 A9. Under utf-8, below, the
    // same byte followed by '.' is no valid sequence and becomes EF BF BD.
    EXPECT_THAT(cp.out, testing::HasSubstr("\n  \"file\": \"caf\xc3\xa9.dic\",\n"));
    ToolRun utf8 = RunVaqdic(dir.path(), {"info", "--json", "-e", "utf-8", "caf\xe9.dic"});
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_THAT(utf8.out, testing::HasSubstr("\n  \"file\": \"caf\xef\xbf\xbd.dic\",\n"));
}

TEST(VaqdicEndToEnd, CheckOfADamagedFile) {
    TempDir dir;
    Build(dir, "apple\nBanana\ncherry\n", "The\na\n");
    std::string db = ReadFile(dir / kDb);
    // dicpln is a little-endian field at offset 28: 512 is stored as 00 02 00 00, so clearing its
    // second byte makes it 0. The report gives the offset of the field, not of the byte.
    db[29] = 0;  // dicpln 512 becomes 0
    // 'banana' has its length byte at 518 and its letters from 519, so 520 is its second letter.
    // check expects the folded form of the byte it finds, 'b', as it cannot know that an 'a' stood
    // there.
    db[520] = 'B';
    WriteFile(dir / "bad.dic", db);
    ToolRun run = RunVaqdic(dir.path(), {"check", "bad.dic"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "offset 28: dicpln: found 0, expected 512\n"
              "offset 520: lexicon word not folded: found 'B' (0x42) in 'bBnana', expected 'b' (0x62)\n"
              "bad.dic: unsound: 2 problems\n");
    // The other commands refuse what a lookup cannot trust in the header.
    ToolRun find = RunVaqdic(dir.path(), {"find", "bad.dic", "apple"});
    // The statuses differ by command: damage is a finding for check, which exits 1, but for find
    // it means that the question cannot be answered, which is 2.
    EXPECT_EQ(find.status, 2);
    EXPECT_THAT(find.err, testing::StartsWith("vaqdic find: bad.dic: damaged header"));
    WriteFile(dir / "empty.dic", "");
    ToolRun empty = RunVaqdic(dir.path(), {"check", "empty.dic"});
    EXPECT_EQ(empty.status, 1);
    // A missing header is reported once, without further problems for the fields that would have
    // been in it.
    EXPECT_EQ(empty.out,
              "offset 0: file length: found 0 bytes, expected at least 48 bytes, the header\n"
              "empty.dic: unsound: 1 problem\n");
    ToolRun info = RunVaqdic(dir.path(), {"info", "empty.dic"});
    EXPECT_EQ(info.status, 2);
    EXPECT_EQ(info.out, "");
    EXPECT_THAT(info.err, testing::HasSubstr("too short for a header"));
}

// Another program cuts the database file under the view, as `: > FILE`
// does: every reading command ends with its report, not a bus error, and
// the database is read no further.
TEST(VaqdicEndToEnd, AFileCutWhileItIsReadIsReported) {
    TempDir dir;
    Build(dir, "apple\nbanana\ncherry\n", "the\n");
    const std::string db = ReadFile(dir / kDb);
    const std::vector<std::vector<std::string>> commands = {
        {"check", "cut.dic"}, {"find", "cut.dic", "apple"}, {"dump", "cut.dic"}, {"info", "cut.dic"}};
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        // Written anew for each command, because the run before has cut the file.
        WriteFile(dir / "cut.dic", db);
        VaqdicOptions options;
        // Picks the executable built with faults, which the setting below is meant for.
        options.withFaults = true;
        options.env = {"VAQ_CUT_MAPPED_AT=1"};
        ToolRun run = RunVaqdic(dir.path(), command, options);
        EXPECT_EQ(run.status, 2);
        // Nothing found before the cut may show up as a result, so standard output must be empty.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "vaqdic " + command[0] + ": cut.dic: the file was changed by another program while it was read\n");
    }
}

TEST(VaqdicEndToEnd, UnreadableFileAndUsageErrors) {
    TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        // Compared as a prefix, since the system's reason after 'cannot open: ' is left open here.
        std::string errStart;
    };
    // No file named x, a or b exists in the directory, so the usage rows also show that arguments
    // are judged before a database is opened. In '-mx' the known m is accepted and the message
    // names x alone; of two operands, the surplus one is named.
    const Case cases[] = {
        {{"check", "nothere.dic"}, 2, "vaqdic check: nothere.dic: cannot open: "},
        {{"find", "nothere.dic", "word"}, 2, "vaqdic find: nothere.dic: cannot open: "},
        {{"dump", "nothere.dic"}, 2, "vaqdic dump: nothere.dic: cannot open: "},
        {{"info", "nothere.dic"}, 2, "vaqdic info: nothere.dic: cannot open: "},
        {{"check", "."}, 2, "vaqdic check: .: cannot open: "},
        {{"find", "-", "word"}, 2,
         "vaqdic find: a database is read from a file, not from standard input ('-')\nTry 'vaqdic find --help'.\n"},
        {{"check"}, 2, "vaqdic check: missing operand\nTry 'vaqdic check --help'.\n"},
        {{"dump", "a", "b"}, 2, "vaqdic dump: too many operands: 'b'\nTry 'vaqdic dump --help'.\n"},
        {{"find", "--nope", "x"}, 2, "vaqdic find: unknown option '--nope'\nTry 'vaqdic find --help'.\n"},
        {{"find", "-mx", "x"}, 2, "vaqdic find: unknown option '-x'\nTry 'vaqdic find --help'.\n"},
        {{"dump", "-e", "latin9", "x"}, 2, "vaqdic dump: unknown encoding 'latin9' (utf-8 or windows-1252)\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = RunVaqdic(dir.path(), c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, testing::StartsWith(c.errStart));
    }
    for (const char* command : {"check", "find", "dump", "info"}) {
        // --help needs no operand and is a success: the text goes to standard output with status
        // 0, unlike the usage errors above.
        ToolRun help = RunVaqdic(dir.path(), {command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_THAT(help.out, testing::StartsWith(std::string("Usage: vaqdic ") + command + " "));
        EXPECT_THAT(help.out, testing::HasSubstr("Exit status:"));
    }
}

}  // namespace
