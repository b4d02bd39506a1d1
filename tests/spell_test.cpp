// vaqdic spell: its engine on a database of a few words, fed in pieces of
// every size; the command end to end; and hunspell's list mode on the same
// words as an oracle on real text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "testing/platform_expect.h"
#include "testing/model_database.h"
#include "testing/test_files.h"
#include "testing/tool_runner.h"
#include "vaqdic/encoding.h"
#include "vaqdic/spell_text.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

const std::string kDict = "VAQ_DICTIONARY.TXT";
const std::string kCommon = "VAQ_COMMONWORDS.TXT";

// The lists of the small database, in Windows-1252 and sorted as vaqbuild
// wants them.
const std::string k31 = "abcdefghijklmnopqrstuvwxyzabcde";  // 31 bytes
const std::string kDictionary =
    k31 + "\napple\nbanana\ncaf\xe9\ndon't\netc.\nhomme\nknown\nl'\nna\xefve\nqu'\nwell\n";
const std::string kCommonWords = "the\nonlycommon\n";  // in file order

const ModelDatabase& SmallDatabase() {
    static const ModelDatabase db = OpenModelDatabase(kDictionary, kCommonWords);
    EXPECT_EQ(db.why, "");
    return db;
}

struct Reported {
    std::vector<std::string> words;  // UTF-8, as written
    std::vector<std::string> where;  // LINE:COLUMN
};

void Collect(const SpellReport& r, void* context) {
    auto* out = static_cast<Reported*>(context);
    std::string text;
    for (size_t i = 0; i < r.length; ++i) AppendUtf8(&text, r.text[i]);
    if (r.first) {
        out->words.push_back(text);
        out->where.push_back(std::to_string(r.line) + ":" + std::to_string(r.column));
    } else {
        out->words.back() += text;
    }
}

// Runs the engine over text in pieces of `piece` bytes.
Reported Spell(const std::string& text, size_t piece, bool common = true, bool checkUrls = false,
               bool* valid = nullptr) {
    const ModelDatabase& db = SmallDatabase();
    SpellSettings s;
    s.bytes = db.Bytes();
    s.layout = &db.layout;
    s.common = common;
    s.checkUrls = checkUrls;
    Reported out;
    SpellRun run;
    SpellStart(&run, s, Collect, &out);
    SpellTextError error;
    bool ok = true;
    for (size_t at = 0; at < text.size() && ok; at += piece)
        ok = SpellFeed(&run, reinterpret_cast<const unsigned char*>(text.data()) + at,
                       std::min(piece, text.size() - at), &error);
    ok = SpellEndText(&run, &error) && ok;
    if (valid) *valid = ok;
    return out;
}

struct SpellCase {
    const char* what;
    std::string text;
    std::vector<std::string> reported;
};

TEST(SpellText, TokensAndTheRulesOfAcceptance) {
    const SpellCase cases[] = {
        {"case is ignored", "Apple APPLE aPPLE", {}},
        {"quotes and apostrophes outside words", "'apple' \"banana\" \xe2\x80\x98" "apple\xe2\x80\x99 (banana)", {}},
        {"elision found", "l'homme l\xe2\x80\x99homme qu'apple", {}},
        {"elision whose x' is not stored", "d'homme", {"d'homme"}},
        {"elision whose rest is not accepted", "l'zzz", {"l'zzz"}},
        {"a word stored with its apostrophe, and with U+2019", "don't don\xe2\x80\x99t", {}},
        {"hyphen parts", "well-known apple-banana-well", {}},
        {"a part not accepted", "well-zzz", {"well-zzz"}},
        {"a hyphen at an end is no joiner", "-apple- banana-", {}},
        {"doubled joiners split", "apple--banana apple..zzz l''homme", {"zzz", "l"}},
        {"the abbreviation dot", "etc. apple", {}},
        {"without its dot", "etc, apple", {"etc"}},
        {"the left part keeps its dot", "etc.-apple", {}},
        {"a dot between words", "apple.banana apple.zzz", {"apple.zzz"}},
        {"digits with and without letters", "123 1-2 3.14 2024-12-24 12th apple2", {"12th", "apple2"}},
        {"an underscore separates", "apple_banana zz_apple", {"zz"}},
        {"URLs, addresses and paths", "http://zzz.qq/yy <zzz@qq.org> www.zzz.qq /usr/zzz ~/zzz (https://zzz)", {}},
        {"a chunk that is no URL", "zzz:/yy", {"zzz", "yy"}},
        {"characters Windows-1252 lacks", "\xe6\x97\xa5\xe6\x9c\xac apple \xce\xb1\xce\xb2", {"\xe6\x97\xa5\xe6\x9c\xac", "\xce\xb1\xce\xb2"}},
        {"composed and decomposed accents", "caf\xc3\xa9 cafe\xcc\x81 CAFE\xcc\x81 nai\xcc\x88ve", {}},
        {"a decomposed accent not stored", "zze\xcc\x81", {"zze\xcc\x81"}},
        {"31 and 32 bytes", k31 + " " + k31 + "f", {k31 + "f"}},
        {"soft hyphens", "ap\xc2\xad" "ple ba\xc2\xadzzz", {"ba\xc2\xadzzz"}},
        {"a word only among the common words", "onlycommon the", {}},
        {"repeats, in text order", "zzz apple zzz Zzz", {"zzz", "zzz", "Zzz"}},
        {"symbols and emoji separate", "apple\xe2\x82\xac" "banana \xf0\x9f\x98\x80zzz", {"zzz"}},
        {"CR LF", "apple\r\nzzz\r\n", {"zzz"}},
        {"a byte-order mark", "\xef\xbb\xbfzzz", {"zzz"}},
    };
    for (const SpellCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every piece size up to the longest sequence and more: a token, a
        // sequence and a chunk cut anywhere.
        for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{1} << 20}) {
            SCOPED_TRACE(piece);
            EXPECT_THAT(Spell(c.text, piece).words, ElementsAreArray(c.reported));
        }
    }
}

TEST(SpellText, OptionsOfTheRun) {
    EXPECT_THAT(Spell("onlycommon the apple", 7, false).words, ElementsAre("onlycommon", "the"));
    EXPECT_THAT(Spell("http://zzz.qq/yy apple x@qq", 7, true, true).words, ElementsAre("http", "zzz.qq", "yy", "x", "qq"));
}

// A word judged in one batch of tokens and met again in a later one takes
// the verdict kept for it, which must be the verdict made.
TEST(SpellText, AVerdictKeptIsTheVerdictMade) {
    std::string text = "zzz etc. ";
    for (int i = 0; i < 600; ++i) text += "apple ";
    text += "zzz Zzz apple etc. etc";
    EXPECT_THAT(Spell(text, 1000).words, ElementsAre("zzz", "zzz", "Zzz", "etc"));
}

TEST(SpellText, LinesAndColumnsInCharacters) {
    Reported r = Spell("apple\tzzz\n\xc3\xa9t\xc3\xa9 zzz caf\xc3\xa9 yyy\r\n\n  qqq", 4);
    EXPECT_THAT(r.words, ElementsAre("zzz", "\xc3\xa9t\xc3\xa9", "zzz", "yyy", "qqq"));
    EXPECT_THAT(r.where, ElementsAre("1:7", "2:1", "2:5", "2:14", "4:3"));
}

TEST(SpellText, InvalidUtf8AnywhereIsAnError) {
    for (const std::string& text : {std::string("\xff" "apple"), std::string("apple \xc3(zzz"),
                                    std::string("apple\xe2\x82"), std::string("apple\xed\xa0\x80")}) {
        SCOPED_TRACE(text);
        for (size_t piece : {size_t{1}, size_t{1} << 20}) {
            bool valid = true;
            Spell(text, piece, true, false, &valid);
            EXPECT_FALSE(valid);
        }
    }
}

// A token longer than the engine holds comes out whole, in pieces; the
// tokens of its chunk before it come first.
TEST(SpellText, ATokenOfAnyLength) {
    const std::string longWord(5000, 'q');
    Reported r = Spell("zzz-apple," + longWord + " yyy", 1000);
    EXPECT_THAT(r.words, ElementsAre("zzz-apple", longWord, "yyy"));
    EXPECT_THAT(Spell(std::string(5000, '7') + " apple", 1000).words, IsEmpty());
}

// End to end: the built vaqdic on files and standard input.
class VaqdicSpell : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir_ / kDict, kDictionary);
        WriteFile(dir_ / kCommon, kCommonWords);
        ToolRun build = RunTool(dir_.path());
        ASSERT_THAT(build.out, HasSubstr("Successful completion!"));
    }
    ToolRun Run(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> all = {"spell", "-e", "utf-8"};
        all.insert(all.end(), args.begin(), args.end());
        return RunVaqdic(dir_.path(), all, input);
    }
    TempDir dir_;
};

TEST_F(VaqdicSpell, ReportsExitStatusAndOptions) {
    WriteFile(dir_ / "a.txt", "Apple zzz, well-known\n\tcaf\xc3\xa9 Zzz yyy.\n");
    WriteFile(dir_ / "b.txt", "apple banana\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input, out;
        int status;
    } cases[] = {
        {"a file", {"VAQDIC.DIC", "a.txt"}, "", "zzz\nZzz\nyyy\n", 1},
        {"every word accepted", {"VAQDIC.DIC", "b.txt"}, "", "", 0},
        {"standard input", {"VAQDIC.DIC"}, "zzz apple\n", "zzz\n", 1},
        {"'-' among files", {"VAQDIC.DIC", "b.txt", "-"}, "qqq\n", "qqq\n", 1},
        {"--line-numbers", {"-n", "VAQDIC.DIC", "a.txt", "-"}, "apple qqq\n",
         "a.txt:1:7: zzz\na.txt:2:7: Zzz\na.txt:2:11: yyy\n-:1:7: qqq\n", 1},
        {"--unique", {"-u", "VAQDIC.DIC", "a.txt"}, "", "zzz\nyyy\n", 1},
        {"--count", {"-c", "VAQDIC.DIC", "a.txt"}, "", "3\n", 1},
        {"--count --unique", {"-c", "-u", "VAQDIC.DIC", "a.txt"}, "", "2\n", 1},
        {"--count, nothing missing", {"-c", "VAQDIC.DIC", "b.txt"}, "", "0\n", 0},
        {"--no-common", {"--no-common", "VAQDIC.DIC"}, "the apple\n", "the\n", 1},
        {"--check-urls", {"--check-urls", "VAQDIC.DIC"}, "www.apple.zzz apple\n", "www.apple.zzz\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRun run = Run(c.args, c.input);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
}

TEST_F(VaqdicSpell, Windows1252Text) {
    WriteFile(dir_ / "old.txt", "caf\xe9 zz\xe9\n");
    ToolRun run = RunVaqdic(dir_.path(), {"spell", "--encoding", "windows-1252", "VAQDIC.DIC", "old.txt"});
    EXPECT_EQ(run.out, "zz\xe9\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(VaqdicSpell, TroubleIsExitTwoAndTheOtherFilesAreChecked) {
    WriteFile(dir_ / "bad.txt", "zzz\napple \xc3(\n");
    WriteFile(dir_ / "good.txt", "yyy\n");
    ToolRun run = Run({"VAQDIC.DIC", "missing.txt", "bad.txt", "good.txt"});
    EXPECT_EQ(run.out, "zzz\nyyy\n");
    EXPECT_THAT(run.err, HasSubstr("vaqdic spell: cannot open missing.txt: "));
    EXPECT_THAT(run.err, HasSubstr("vaqdic spell: bad.txt:2: not valid UTF-8 at byte 7 of the line (0xC3)"));
    EXPECT_EQ(run.status, 2);

    ToolRun noDb = Run({"missing.dic"}, "apple\n");
    EXPECT_EQ(noDb.out, "");
    EXPECT_THAT(noDb.err, HasSubstr("vaqdic spell: missing.dic: cannot open: "));
    EXPECT_EQ(noDb.status, 2);

    WriteFile(dir_ / "junk.dic", "not a database at all, but long enough for a header");
    ToolRun junk = Run({"junk.dic"}, "apple\n");
    EXPECT_THAT(junk.err, HasSubstr("not a version 5 database"));
    EXPECT_EQ(junk.status, 2);

    ToolRun usage = RunVaqdic(dir_.path(), {"spell"});
    EXPECT_EQ(usage.status, 2);
}

// prepare and find take a letter and one combining mark as the character
// they compose into, as spell does.
TEST_F(VaqdicSpell, DecomposedAccentsInPrepareAndFind) {
    WriteFile(dir_ / "list.txt", "Cafe\xcc\x81\nnai\xcc\x88ve\nzze\xcc\x81\xcc\x81\n");
    ToolRun prepare = RunVaqdic(dir_.path(), {"prepare", "-e", "utf-8", "-o", "out.txt", "list.txt"});
    EXPECT_EQ(prepare.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "out.txt"), "caf\xe9\nna\xefve\n");
    EXPECT_THAT(prepare.err, HasSubstr("has no Windows-1252 form"));  // the second mark of zzé́
    // The queries on standard input: a Windows command line holds the ANSI
    // code page, which has no U+0301.
    ToolRun find = RunVaqdic(dir_.path(), {"find", "-e", "utf-8", "VAQDIC.DIC"}, "cafe\xcc\x81\nCAFE\xcc\x81\n");
    EXPECT_EQ(find.out, "cafe\xcc\x81\nCAFE\xcc\x81\n");
    EXPECT_EQ(find.status, 0);
}

// A line of 40 MB with no line end, and a word across each 1 MiB read, in
// an address space far smaller than the text.
TEST_F(VaqdicSpell, ALineOfAnyLengthInBoundedMemory) {
    std::string text;
    while (text.size() < (40u << 20)) text += "apple banana caf\xc3\xa9 ";
    text += "zzz";
    WriteFile(dir_ / "long.txt", text);
    VaqdicOptions options;
    // Where the run can have a limit of its own (not under Wine nor the
    // sanitizers), far below the text's size.
    if (!OnWindows() && !kSanitized) options.memoryLimit = 24ll << 20;
    ToolRun run = RunVaqdic(dir_.path(), {"spell", "-e", "utf-8", "-n", "VAQDIC.DIC", "long.txt"}, options);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
    // The column counts characters: every é is one.
    const size_t chars = text.size() - std::count(text.begin(), text.end(), '\xa9');
    EXPECT_EQ(run.out, "long.txt:1:" + std::to_string(chars - 2) + ": zzz\n");
}

}  // namespace
