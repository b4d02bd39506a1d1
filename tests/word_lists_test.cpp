// The cores of `vaqdic prepare` and `vaqdic lint` on tables of small lists,
// and both held against the plain model of what vaqbuild reads and builds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "testing/random_lists.h"
#include "testing/prepare_feed.h"
#include "testing/reference_model.h"
#include "vaqdic/word_lists.h"
#include "database/word_rules.h"

namespace {

// All that one run of prepare gives back, gathered by Collect, AppendOut and Prepare, so that a
// test can check output, notes and counts together.
struct Prepared {
    // Becomes false only when feeding stops early; dropped words leave it true.
    bool ok = true;
    std::string out;
    std::vector<std::pair<PrepareNoteKind, uint64_t>> notes;  // kind and line
    std::vector<PrepareNote> full;
    std::vector<std::string> words;  // of the notes, copied
    PrepareCounts counts;
};

// The context is the Prepared given to PrepareStart. The three lists grow together, so one index
// means the same note in each of them.
void Collect(void* context, const PrepareNote& note) {
    Prepared* p = static_cast<Prepared*>(context);
    p->notes.emplace_back(note.kind, note.line);
    p->full.push_back(note);
    p->words.emplace_back(note.word);
}

// Appends, so the output may come in one call or in many, and returns true because writing to a
// string has no failure to report here.
bool AppendOut(void* context, const unsigned char* bytes, size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// Feeds each file as the command does, in pieces of `piece` bytes after a
// first piece that holds the sniffed start.
Prepared Prepare(const std::vector<std::string>& files, TextEncoding encoding = TextEncoding::kUtf8,
                 bool common = false, size_t piece = 1 << 20, size_t squeezeAt = SIZE_MAX) {
    Prepared p;
    PrepareRun run;
    // The run keeps the address of p for its notes, so p has to live until the last call that can
    // make a note.
    PrepareStart(&run, encoding, common, Collect, &p);
    for (const std::string& file : files) {
        // Called before each file's bytes: line numbers start again at 1 and a byte-order mark can
        // stand at the start of each file.
        PrepareBeginFile(&run);
        std::string left;
        if (!FeedListInPieces(&run, file, piece, &left, squeezeAt)) {
            p.ok = false;
            // Returns without finishing, so out and counts stay empty, while the notes keep the
            // reason for the stop as their last entry.
            return p;
        }
        EXPECT_TRUE(left.empty()) << "the end of a file takes every byte";
    }
    // Finishing comes after the last file and before the output, since the words of all files form
    // one list: "b a" and "c A" in two files give a, b, c.
    PrepareFinish(&run);
    PrepareOutput(&run, AppendOut, &p.out);
    p.counts = run.counts;
    return p;
}

using Notes = std::vector<std::pair<PrepareNoteKind, uint64_t>>;

// One row of the table below. The expected output is in Windows-1252 bytes whichever encoding the
// input has, and the notes are in the order in which they are made.
struct PrepareCase {
    const char* name;
    std::vector<std::string> files;
    TextEncoding encoding;
    bool common;
    std::string out;
    Notes notes;
};

// The longest word that is kept, and below it one byte more, the shortest that is dropped.
const std::string kA31(31, 'a');
const std::string kA32(32, 'a');

// Repeats a whole string, which a count and a char cannot do for a character of two UTF-8 bytes.
std::string Times(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The 32 bytes from 0x80, where Windows-1252 differs from Latin-1, both
// ways; the five it leaves undefined have no character.
TEST(Encoding, TheRowOf0x80BothWays) {
    // The gaps are at 0x81, 0x8D, 0x8F, 0x90 and 0x9D. Entry i stands for byte 0x80 + i, so entry
    // 10, U+0160, belongs to 0x8A.
    const char32_t row[32] = {0x20AC, kNoChar, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNoChar, 0x017D, kNoChar,
                              kNoChar, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNoChar, 0x017E, 0x0178};
    for (unsigned b = 0; b < 256; ++b) {
        // Outside this row a byte's value is its code point, as in Latin-1.
        char32_t expected = b >= 0x80 && b < 0xA0 ? row[b - 0x80] : b;
        EXPECT_EQ(Cp1252ToUnicode(static_cast<unsigned char>(b)), expected) << b;
        // An undefined byte has no character that could be turned back into it.
        if (expected == kNoChar) continue;
        unsigned char back = 0;
        EXPECT_TRUE(UnicodeToCp1252(expected, &back)) << b;
        EXPECT_EQ(back, b);
    }
    unsigned char none = 0;
    // U+0081 and U+009F are control characters: that 0x9F is a letter as a byte must not let the
    // code point U+009F through. U+20AD is the neighbour of the euro sign, and U+1F600 would be
    // cut to another character if only 16 bits were kept.
    for (char32_t cp : {char32_t{0x81}, char32_t{0x9F}, char32_t{0x0100}, char32_t{0x20AD}, char32_t{0x1F600}})
        EXPECT_FALSE(UnicodeToCp1252(cp, &none)) << static_cast<uint32_t>(cp);
}

// Only the shortest form of each character is UTF-8: overlong forms of
// two, three and four bytes, surrogates and what lies past U+10FFFF are not.
TEST(Encoding, StrictUtf8) {
    // A result of 0 means that the bytes do not begin with a valid character. The rows sit at the
    // edges: C2 80 is the lowest form of two bytes, while C1 BF would spell 0x7F; ED A0 80 would
    // be the surrogate D800, and F4 90 80 80 would be 0x110000, one past the last code point.
    struct Case {
        std::string bytes;
        size_t took;
        char32_t cp;
    } cases[] = {
        {"\xC2\x80", 2, 0x80},          {"\xE0\xA0\x80", 3, 0x800},     {"\xF0\x90\x80\x80", 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF}, {"\xC0\x80", 0, 0},          {"\xC1\xBF", 0, 0},
        {"\xE0\x80\x80", 0, 0},         {"\xE0\x9F\xBF", 0, 0},         {"\xF0\x80\x80\x80", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},     {"\xED\xA0\x80", 0, 0},         {"\xF4\x90\x80\x80", 0, 0},
        {"\xE2\x82", 0, 0},             {"\x80", 0, 0},                 {"\xF8\x88\x80\x80\x80", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t cp = 0;
        // The length goes along so that a sequence cut short, such as E2 82, is refused instead of
        // being read past its end.
        size_t took = DecodeUtf8(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &cp);
        EXPECT_EQ(took, c.took) << testing::PrintToString(c.bytes);
        // For refused bytes only the length is checked; what cp then holds is not part of the
        // promise.
        if (c.took) {
            EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
        }
    }
}

// Each row gives one rule with its whole output and its notes. Prepare is laxer than the reader of
// vaqbuild, which takes a lone CR as part of the line and ends at a Ctrl-Z: here a lone CR ends a
// line and a Ctrl-Z is a blank, so the words behind them are kept.
TEST(Prepare, TableOfListsGivesTheListVaqbuildAccepts) {
    const TextEncoding u = TextEncoding::kUtf8, w = TextEncoding::kWindows1252;
    // Some literals are split in two, as in "\xC5\xA0" "a", because a hex escape takes all the hex
    // digits that follow it and would swallow the letter. Lists with a NUL are built with an
    // explicit length, since a plain literal would end there.
    const PrepareCase cases[] = {
        {"unsorted words come out in byte order", {"pear\napple\nfig\n"}, u, false, "apple\nfig\npear\n", {}},
        {"a prefix sorts before its longer word", {"ab\na\nabc\n"}, u, false, "a\nab\nabc\n", {}},
        {"duplicates in mixed case are one word", {"Apple\napple\nAPPLE\nbee\n"}, u, false, "apple\nbee\n", {}},
        {"accented capitals fold to their small letters",
         {"\xC3\x89T\xC3\x89\n\xC3\xA9t\xC3\xA9\n"}, u, false, "\xE9t\xE9\n", {}},
        {"letters of row 0x80 fold: S caron, OE, Z caron, Y diaeresis",
         {"\xC5\xA0" "a\n\xC5\x92" "b\n\xC5\xBD" "c\n\xC5\xB8" "d\n\xC5\xA1" "a\n\xC5\x93" "b\n\xC5\xBE" "c\n\xC3\xBF" "d\n"},
         u, false, "\x9A" "a\n\x9C" "b\n\x9E" "c\n\xFF" "d\n", {}},
        {"every byte above 0x7F sorts after z", {"\xC3\xA9t\xC3\xA9\nzoo\nZ\n"}, u, false, "z\nzoo\n\xE9t\xE9\n", {}},
        {"Windows-1252 input folds its own capitals",
         {"\x8A" "a\n\x9A" "a\n\xC9t\xE9\n"}, w, false, "\x9A" "a\n\xE9t\xE9\n", {}},
        {"a UTF-8 byte-order mark is skipped", {"\xEF\xBB\xBFzebra\napple\n"}, u, false, "apple\nzebra\n", {}},
        {"a byte-order mark in Windows-1252 input is skipped and told",
         {"\xEF\xBB\xBFzebra\n"}, w, false, "zebra\n", {{kPrepareBomInWindows1252, 1}}},
        {"CR LF, LF and a lone CR all end lines", {"d\r\nc\rb\na"}, u, false, "a\nb\nc\nd\n", {}},
        {"a blank line and blank-only lines hold no word", {"\n  \n\t\nb\n\r\n\ra\n"}, u, false, "a\nb\n", {}},
        {"31 bytes are kept, 32 dropped", {kA32 + "\n" + kA31 + "\n"}, u, false, kA31 + "\n",
         {{kPrepareDroppedTooLong, 1}}},
        {"the length counts Windows-1252 bytes, not UTF-8 ones",
         {Times("\xC3\xA9", 31) + "\n" + Times("\xC3\xA9", 32) + "\n"}, u, false, Times("\xE9", 31) + "\n",
         {{kPrepareDroppedTooLong, 2}}},
        {"a character outside Windows-1252 drops its word",
         {"ok\nG\xC5\x91z\n"}, u, false, "ok\n", {{kPrepareDroppedCharacter, 2}}},
        {"a C1 control character drops its word", {"a\xC2\x81" "b\nc\n"}, u, false, "c\n",
         {{kPrepareDroppedCharacter, 1}}},
        {"a byte Windows-1252 leaves undefined drops its word", {"a\x81" "b\nc\n"}, w, false, "c\n",
         {{kPrepareDroppedCharacter, 1}}},
        {"the first word of a line is kept, the rest ignored and told",
         {"ice cream\nbee\t# remark\ncat   \n"}, u, false, "bee\ncat\nice\n",
         {{kPrepareMoreAfterWord, 1}, {kPrepareMoreAfterWord, 2}}},
        {"a NUL and a Ctrl-Z are blanks, never written",
         {std::string("ab\0cd\n\x1A" "ef\n", 10)}, u, false, "ab\nef\n",
         {{kPrepareNulByte, 1}, {kPrepareMoreAfterWord, 1}, {kPrepareCtrlZ, 2}}},
        {"several files are merged into one list", {"b\na\n", "c\nA\n"}, u, false, "a\nb\nc\n", {}},
        {"a file without a last line end", {"b\na"}, u, false, "a\nb\n", {}},
        {"an empty input gives an empty list", {""}, u, false, "", {}},
        {"common words keep their order and their repeats", {"the\nof\nThe\n"}, u, true, "the\nof\nthe\n", {}},
        {"common words are converted, folded and checked",
         {"\xC3\x89t\xC3\xA9\n" + kA32 + "\nAnd\n"}, u, true, "\xE9t\xE9\nand\n", {{kPrepareDroppedTooLong, 2}}},
        {"common words of several files follow each other", {"b\na\n", "c\n"}, u, true, "b\na\nc\n", {}},
        {"line numbers count per file", {"a\n", "b\n\n" + kA32 + "\n"}, u, false, "a\nb\n",
         {{kPrepareDroppedTooLong, 3}}},
    };
    for (const PrepareCase& c : cases) {
        Prepared p = Prepare(c.files, c.encoding, c.common);
        // A dropped word, a NUL or a Ctrl-Z gives a note but does not fail the run; only the input
        // that ends the run does that.
        EXPECT_TRUE(p.ok) << c.name;
        EXPECT_EQ(p.out, c.out) << c.name;
        EXPECT_EQ(p.notes, c.notes) << c.name;
    }
}

TEST(Prepare, CountsWordsReadWrittenDuplicatesAndDrops) {
    // Six of the seven lines hold a word; the blank one is not counted as read. The six split
    // without remainder: 3 written, 1 duplicate, 1 too long and 1 with a character that
    // Windows-1252 lacks.
    Prepared p = Prepare({"b\nB\na\n" + kA32 + "\nx\xC5\x91\nice cream\n\n"});
    EXPECT_EQ(p.counts.read, 6u);
    EXPECT_EQ(p.counts.written, 3u);  // a, b, ice
    EXPECT_EQ(p.counts.duplicates, 1u);
    // A word counts as a duplicate only after folding: "B" repeats "b".
    EXPECT_EQ(p.counts.droppedTooLong, 1u);
    EXPECT_EQ(p.counts.droppedCharacter, 1u);
    EXPECT_EQ(p.counts.moreAfterWord, 1u);
}

TEST(Prepare, NotesNameTheWordTheCharacterAndTheLength) {
    Prepared p = Prepare({"ok\nna\xC3\xAFve G\xC5\x91z\nG\xC5\x91z\n" + Times("\xC3\xA9", 33) + "\n"});
    // An assertion rather than an expectation, as the lines below index three notes and would read
    // past the end of a shorter list.
    ASSERT_EQ(p.full.size(), 3u);
    EXPECT_EQ(p.full[0].kind, kPrepareMoreAfterWord);
    EXPECT_EQ(p.words[0], "na\xC3\xAFve G\xC5\x91z");  // from the word to the line's end
    EXPECT_EQ(p.full[1].kind, kPrepareDroppedCharacter);
    EXPECT_EQ(p.words[1], "G\xC5\x91z");
    // The note holds the Unicode code point, not the bytes C5 91 that spell it.
    EXPECT_EQ(p.full[1].character, U'\u0151');
    // Columns count from 1, so G is column 1 and the character after it column 2.
    EXPECT_EQ(p.full[1].column, 2u);
    EXPECT_EQ(p.full[2].kind, kPrepareDroppedTooLong);
    // Counted in characters as Windows-1252 would store them: 33, although the word takes 66 bytes
    // in the file.
    EXPECT_EQ(p.full[2].length, 33u);
    EXPECT_EQ(p.full[2].line, 4u);
}

// A character that Windows-1252 lacks drops one word, but bytes that are no UTF-8 end the run,
// even in the part of a line that is otherwise ignored.
TEST(Prepare, InvalidUtf8EndsTheRunNamingLineAndByte) {
    struct Case {
        const char* name;
        std::string list;
        uint64_t line;
        uint32_t column;
        // The first byte of the bad sequence, which the note carries in its character field in
        // place of a code point.
        unsigned byte;
    };
    const Case cases[] = {
        {"a Windows-1252 letter in the word", "ok\ncaf\xE9\n", 2, 4, 0xE9},
        {"a truncated sequence at the line's end", "caf\xC3\n", 1, 4, 0xC3},
        {"an overlong form", "a\xC0\xAF\n", 1, 2, 0xC0},
        {"a surrogate", "a\xED\xA0\x80\n", 1, 2, 0xED},
        {"in the ignored rest of the line", "word \xFF\n", 1, 6, 0xFF},
        {"a stray continuation byte", "\x80\n", 1, 1, 0x80},
    };
    for (const Case& c : cases) {
        Prepared p = Prepare({c.list});
        EXPECT_FALSE(p.ok) << c.name;
        // Asserted first because back() on an empty vector is undefined.
        ASSERT_FALSE(p.full.empty()) << c.name;
        // The run stops at the bad bytes, so their note must be the last one.
        EXPECT_EQ(p.full.back().kind, kPrepareInvalidUtf8) << c.name;
        EXPECT_EQ(p.full.back().line, c.line) << c.name;
        EXPECT_EQ(p.full.back().column, c.column) << c.name;
        EXPECT_EQ(p.full.back().character, c.byte) << c.name;
        // The same bytes are a sound Windows-1252 list.
        EXPECT_TRUE(Prepare({c.list}, TextEncoding::kWindows1252).ok) << c.name;
    }
}

// Text of two or four bytes a character is named by what it is, with or
// without a byte-order mark; the encoding a user gives is obeyed.
TEST(Prepare, WideTextIsNamedAndRefusedUnlessWindows1252IsGiven) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs inside the lists, at which a plain literal would end. The
    // UTF-32LE mark begins with FF FE, the whole UTF-16LE mark, so its row fails if the shorter
    // mark is accepted first. In the Greek rows only the line ends hold a zero byte, so counting
    // zeros among the letters would not find them.
    struct Case {
        const char* name;
        std::string list;
        WideText wide;
    } cases[] = {
        {"UTF-16LE with its mark", "\xFF\xFE" "a\0b\0"s, WideText::kUtf16},
        {"UTF-16BE with its mark", "\xFE\xFF\0a\0b"s, WideText::kUtf16},
        {"UTF-16LE, ASCII", "a\0p\0p\0l\0e\0\n\0"s, WideText::kUtf16LE},
        {"UTF-16BE, ASCII", "\0a\0p\0p\0l\0e\0\n"s, WideText::kUtf16BE},
        {"UTF-16LE, Greek", "\xB1\x03\xB2\x03\xB3\x03\n\0\xB4\x03\n\0"s, WideText::kUtf16LE},
        {"UTF-16BE, Greek", "\x03\xB1\x03\xB2\x03\xB3\0\n\x03\xB4\0\n"s, WideText::kUtf16BE},
        {"UTF-32LE with its mark", "\xFF\xFE\0\0" "a\0\0\0"s, WideText::kUtf32},
        {"UTF-32BE with its mark", "\0\0\xFE\xFF\0\0\0a"s, WideText::kUtf32},
        {"UTF-32LE", "a\0\0\0p\0\0\0\n\0\0\0"s, WideText::kUtf32LE},
        {"UTF-32BE", "\0\0\0a\0\0\0p\0\0\0\n"s, WideText::kUtf32BE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a mark the answer names only the width, kUtf16 or kUtf32; without one it also names
        // the byte order.
        EXPECT_EQ(DetectWideText(reinterpret_cast<const unsigned char*>(c.list.data()), c.list.size()), c.wide);
        Prepared p = Prepare({c.list}, TextEncoding::kUtf8);
        EXPECT_FALSE(p.ok);
        // One note only: the text is refused as a whole and not reported line by line.
        ASSERT_EQ(p.full.size(), 1u);
        // This kind covers UTF-32 too; the wide field tells which form was found.
        EXPECT_EQ(p.full[0].kind, kPrepareUtf16);
        EXPECT_EQ(p.full[0].wide, c.wide);
        // Given as Windows-1252, the bytes are read as Windows-1252.
        for (const PrepareNote& note : Prepare({c.list}, TextEncoding::kWindows1252).full)
            EXPECT_NE(note.kind, kPrepareUtf16);
    }
    // A Windows-1252 list that begins with 'þÿ', the bytes of a UTF-16 mark.
    Prepared thorn = Prepare({"\xFE\xFFs\nzebra\n"}, TextEncoding::kWindows1252);
    EXPECT_TRUE(thorn.ok);
    // The word that starts with 0xFE comes after "zebra", because 0xFE is above every ASCII letter
    // in byte order. The two bytes are kept as letters, not skipped as a mark.
    EXPECT_EQ(thorn.out, "zebra\n\xFE\xFFs\n");
    // A NUL now and then is not UTF-16; nor is a list of words.
    EXPECT_TRUE(Prepare({std::string("ab\0cd\nef\n", 9)}).ok);
    // Two Greek letters in UTF-8 are dropped for want of a Windows-1252 character, but they must
    // not make the list look like UTF-16.
    EXPECT_TRUE(Prepare({"apple\nbanana\n\xCE\xB1\xCE\xB2\n"}).ok);
}

TEST(Prepare, PiecesOfAnySizeGiveTheSameResult) {
    // Longer than the first piece, which holds at least the bytes sniffed,
    // so that every piece size cuts the list, CR LF pairs and UTF-8
    // characters among the cuts.
    std::string list = "Zebra\r\napple\rB\xC3\xA9" "b\xC3\xA9\n" + kA32 + "\r\n\r\nice cream\rz\xC3\xA9ro\r";
    // The lines alternate between LF and CR LF, and each word has a character of two bytes, so
    // small pieces separate both kinds of pairs many times.
    for (int i = 0; i < 60; ++i) list += "w\xC3\xA9" + std::to_string(i) + (i % 2 ? "\r\n" : "\n");
    list += kA32 + "\n";  // a note at the end, whose line number counts every line end before it
    // If the list shrank below this, most of it would arrive in the first piece and the small
    // sizes would test little.
    ASSERT_GT(list.size(), 3 * kListSniffLength);
    // The default piece size is larger than the list, so this run gets it in one go and serves as
    // the measure for the others.
    Prepared whole = Prepare({list});
    ASSERT_EQ(whole.counts.read, 67u);
    // A size of 1 separates each byte from the next after the first piece; the odd sizes move the
    // cuts along the lines.
    for (size_t piece : {1, 2, 3, 5, 7, 13, 127, 128, 129}) {
        Prepared p = Prepare({list}, TextEncoding::kUtf8, false, piece);
        EXPECT_EQ(p.out, whole.out) << piece;
        EXPECT_EQ(p.notes, whole.notes) << piece;
    }
}

// A line longer than the buffer, squeezed as it is read, is judged as the
// whole line: the same list out, and the same notes, which show the same
// text (a note shows 60 bytes of a word and "..." past 63) at the same
// columns and lengths.
TEST(Prepare, ALineSqueezedAsItIsReadIsJudgedAsTheWholeLine) {
    const std::string big(100000, 'x');
    // The NUL and the Ctrl-Z lie deep inside the blanks, where squeezing might drop them, yet each
    // must still be told in its note. The NUL is added as a char because a string literal would
    // lose it.
    const std::string blanks = std::string(50000, ' ') + '\0' + std::string(50000, '\t') + '\x1A' + "  ";
    std::string accents;
    // 30000 characters in 60000 bytes, so that a length counted in bytes instead of characters
    // would show.
    for (int i = 0; i < 30000; ++i) accents += "\xC3\xA9";
    // The rows place a fault before, in or after the long part, in the word or in the remark, so
    // that columns, lengths and the first fault must survive the squeezing.
    struct Case {
        const char* name;
        std::string list;
        TextEncoding encoding;
    } cases[] = {
        {"a long word", "apple\n" + big + "\nzebra\n", TextEncoding::kUtf8},
        {"a long word of accents", "apple\n" + accents + "\nzebra\n", TextEncoding::kUtf8},
        {"a long word, a character Windows-1252 lacks in its middle",
         "apple\n" + big + "\xC4\x80" + big + "\nzebra\n", TextEncoding::kUtf8},
        {"the same, and one before it", "apple\nx\xC4\x81" + big + "\xC4\x80" + big + "\nzebra\n",
         TextEncoding::kUtf8},
        {"the same, and one after it", "apple\n" + big + "\xC4\x80" + big + "\xC4\x81\nzebra\n",
         TextEncoding::kUtf8},
        {"a long word, not UTF-8 in its middle", "apple\n" + big + "\xFF" + big + "\nzebra\n",
         TextEncoding::kUtf8},
        {"a long word, an unfinished character at its end", "apple\n" + big + "\xC3\nzebra\n",
         TextEncoding::kUtf8},
        {"long blanks with a NUL and a Ctrl-Z", "apple\n" + blanks + "fig\nzebra\n", TextEncoding::kUtf8},
        {"long blanks, then a long word", "apple\n" + blanks + big + "\nzebra\n", TextEncoding::kUtf8},
        {"a long remark", "apple\nfig " + accents + " \x1A\0 x" + big + "\nzebra\n", TextEncoding::kUtf8},
        {"a long remark, not UTF-8 in its middle", "apple\nfig " + big + "\xE2\x82" + big + "\nzebra\n",
         TextEncoding::kUtf8},
        {"a long remark of blanks only", "apple\nfig" + blanks + "\nzebra\n", TextEncoding::kUtf8},
        {"a remark far inside the line", "apple\nfig" + std::string(100000, ' ') + "late" + std::string(100000, ' ') +
                                             "\nzebra\n",
         TextEncoding::kUtf8},
        {"a long word with a remark", "apple\n" + big + " remark " + big + "\nzebra\n", TextEncoding::kUtf8},
        {"CR LF after a long word", "apple\r\n" + big + "\r\nzebra\r\n", TextEncoding::kUtf8},
        {"a lone CR after a long word", "apple\r" + big + "\rzebra\r", TextEncoding::kUtf8},
        {"Windows-1252: a long word with an undefined byte", "apple\n" + big + "\x81" + big + "\nzebra\n",
         TextEncoding::kWindows1252},
        {"Windows-1252: a long remark", "apple\nfig " + big + "\xE9" + big + "\nzebra\n",
         TextEncoding::kWindows1252},
    };
    auto same = [](const Prepared& a, const Prepared& b) {
        // The sizes are compared first, since the loop below indexes both lists with the same
        // number.
        if (a.ok != b.ok || a.out != b.out || a.full.size() != b.full.size()) return false;
        for (size_t i = 0; i < a.full.size(); ++i) {
            // A squeezed line cannot give back the whole word, so the words are compared only as
            // far as a note shows them: the first 60 bytes, and whether the word is longer than 63
            // and would end in "...".
            const PrepareNote &x = a.full[i], &y = b.full[i];
            if (x.kind != y.kind || x.line != y.line || x.column != y.column || x.character != y.character ||
                x.length != y.length || a.words[i].substr(0, 60) != b.words[i].substr(0, 60) ||
                (a.words[i].size() > 63) != (b.words[i].size() > 63))
                return false;
        }
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fed in one piece and without squeezing, this is the result that the others must equal.
        Prepared whole = Prepare({c.list}, c.encoding);
        for (bool common : {false, true}) {
            // Common words keep their order and repeats, so they need a reference of their own.
            Prepared wholeOfKind = common ? Prepare({c.list}, c.encoding, true) : whole;
            for (size_t piece : {1, 7, 100, 4096}) {
                // The smallest limit squeezes a line of 100000 characters again and again, the
                // largest only now and then; the result must not depend on how often it happens.
                for (size_t squeezeAt : {150, 300, 5000}) {
                    if (piece == 1 && squeezeAt == 5000) continue;  // slow, and no other cut
                    Prepared squeezed = Prepare({c.list}, c.encoding, common, piece, squeezeAt);
                    EXPECT_TRUE(same(squeezed, wholeOfKind))
                        << "piece " << piece << ", squeezed at " << squeezeAt << ", common " << common;
                }
            }
        }
    }
}

// The words a plain model takes from a Windows-1252 list: each line's first
// run of bytes above blank (CR LF, LF and CR end lines), folded, at most 31
// bytes, sorted and unique.
std::set<std::string> ModelWords(const std::string& list) {
    // A set drops repeats and also sorts as vaqbuild needs: std::string compares its chars as
    // unsigned bytes, so a word starting with 0xE9 comes after "z" even where char is signed.
    std::set<std::string> words;
    std::string line;
    // Judges the line gathered so far and empties it. The comparisons with 0x20 need the casts, or
    // a signed 0xE9 would count as a blank.
    auto take = [&]() {
        size_t i = 0;
        while (i < line.size() && static_cast<unsigned char>(line[i]) <= 0x20) ++i;
        std::string word;
        while (i < line.size() && static_cast<unsigned char>(line[i]) > 0x20)
            word += static_cast<char>(FoldChar(static_cast<unsigned char>(line[i++])));
        // The five bytes that Windows-1252 leaves undefined. They are looked for after folding,
        // which changes none of them and produces none.
        bool defined = std::none_of(word.begin(), word.end(), [](char c) {
            unsigned char b = static_cast<unsigned char>(c);
            return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
        });
        // A line with no word, a word of 32 bytes or more, or one with an undefined byte adds
        // nothing, and the next line starts as usual.
        if (!word.empty() && word.size() <= 31 && defined) words.insert(word);
        line.clear();
    };
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (c == '\n' || c == '\r') {
            // Taken at the CR already; the LF of a pair is then skipped, or CR LF would count as
            // two line ends.
            take();
            if (c == '\r' && i + 1 < list.size() && list[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // The last line may lack a line end and still holds a word.
    if (!line.empty()) take();
    return words;
}

// The number given is that of the rows built, not of the lines in the list, as the pieces
// themselves include line ends.
std::string RandomRawList(std::mt19937* rng, size_t lines) {
    // Capitals stand beside their small letters so that folding produces repeats, and 0x81 makes
    // words that must be dropped.
    static const char pieces[][4] = {"a", "b", "Z", "q", "\xC0", "\xE0", "\x8A", "\x9A", "\x9F", "\xFF", "\x81",
                                     " ", "\t", "\r", "\n", "\r\n", "\x1A", "-", "'", "7"};
    std::string list;
    // The count comes from the table, so a piece can be added without changing this line.
    std::uniform_int_distribution<size_t> piece(0, sizeof pieces / sizeof pieces[0] - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (size_t l = 0; l < lines; ++l) {
        int n = length(*rng);
        for (int i = 0; i < n; ++i) list += pieces[piece(*rng)];
        // Pieces are appended as C strings and cannot carry a NUL, so it is added as a char. Of
        // the 20 values 0, 7 and 14 qualify, which gives about one row in seven a NUL.
        if (piece(*rng) % 7 == 0) list += '\0';
        list += "\n";
    }
    return list;
}

// Checks two things at once: the output is exactly what the model takes from the list, and the
// model of the build accepts that output as a dictionary.
TEST(Prepare, RandomListsGiveWhatThePlainModelGivesAndVaqbuildAccepts) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        std::string list = RandomRawList(&rng, 1 + round % 60);
        // Pieces of 1 to 17 bytes, changing with the round, so the cuts vary along with the lists.
        Prepared p = Prepare({list}, TextEncoding::kWindows1252, false, 1 + round % 17);
        ASSERT_TRUE(p.ok);
        std::string expected;
        // The set is already sorted and unique, so joining its words gives the expected file.
        for (const std::string& w : ModelWords(list)) expected += w + "\n";
        // The model reads a NUL as a blank too.
        ASSERT_EQ(p.out, expected) << "round " << round;
        EXPECT_TRUE(ModelBuildDatabase(p.out, "").ok) << "round " << round;
    }
}

// A list long enough to be sorted bucket by bucket: many words share their
// first two bytes, or their first eight, and some are prefixes of others.
TEST(Prepare, ALongListSortsAsASetDoes) {
    std::mt19937 rng(5);
    std::string list;
    std::set<std::string> expected;
    // Eight letters that fold to five, as A, B and 0xC9 have their small letters beside them. So
    // small a choice makes shared beginnings and repeats frequent.
    const char letters[] = "abAB\xC9\xE9\x8Az";
    for (int i = 0; i < 150000; ++i) {
        // Every third word starts with the same eight letters, so that comparing the first eight
        // bytes alone cannot order them.
        std::string word = i % 3 == 0 ? "prefixed" : "";
        // At most 8 + 12 = 20 bytes, so no word is dropped for its length and written plus
        // duplicates must come to 150000.
        for (size_t n = 1 + rng() % 12; n > 0; --n) word += letters[rng() % 8];
        std::string folded;
        for (char c : word) folded += static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
        expected.insert(folded);
        list += word + "\n";
    }
    Prepared p = Prepare({list}, TextEncoding::kWindows1252);
    std::string out;
    for (const std::string& w : expected) out += w + "\n";
    // Compared as a truth value, so a failure does not print two lists of this size.
    EXPECT_TRUE(p.out == out);
    EXPECT_EQ(p.counts.written, expected.size());
    EXPECT_EQ(p.counts.duplicates, 150000 - expected.size());
}

// ---------------------------------------------------------------- lint

struct Linted {
    // Grows in step with words and previous, so one index means the same problem in each of the
    // three.
    std::vector<std::pair<LintKind, uint64_t>> problems;
    std::vector<std::string> words, previous;
    // 0 means that nothing in the list would stop vaqbuild; lines count from 1.
    uint64_t firstStopLine = 0;
    uint64_t lines = 0, words_ = 0;
};

// Both words are copied into strings here, so the tests do not depend on how long the linter keeps
// its own.
void CollectProblem(void* context, const LintProblem& problem) {
    Linted* l = static_cast<Linted*>(context);
    l->problems.emplace_back(problem.kind, problem.line);
    l->words.emplace_back(problem.word);
    l->previous.emplace_back(problem.previous);
}

Linted Lint(const std::string& list, bool common = false, size_t piece = 1 << 20) {
    Linted l;
    LintRun run;
    LintStart(&run, common, CollectProblem, &l);
    size_t pos = 0;
    bool first = true;
    // An empty list is never fed, only started and finished, and must still come out without a
    // problem.
    while (pos < list.size()) {
        // The first piece is at least as long as the start that is sniffed, unless the list is
        // shorter; later ones have the size asked for.
        size_t take = std::min(first ? std::max(piece, kListSniffLength) : piece, list.size() - pos);
        first = false;
        LintFeed(&run, reinterpret_cast<const unsigned char*>(list.data()) + pos, take);
        pos += take;
    }
    // Some findings can only come now: a last line without a line end, and the sign of UTF-8 text,
    // which depends on the whole list. The results must therefore be read after this call.
    LintFinish(&run);
    l.firstStopLine = run.firstStopLine;
    l.lines = run.lines;
    l.words_ = run.words;
    // Checked in every run: the linter's own count and the calls of CollectProblem must agree on
    // whether there was a problem.
    EXPECT_EQ(LintProblemCount(&run) == 0, l.problems.empty());
    return l;
}

using Problems = std::vector<std::pair<LintKind, uint64_t>>;

TEST(Lint, TableOfListsWithOneProblemEach) {
    struct Case {
        const char* name;
        std::string list;
        bool common;
        Problems problems;
    };
    // A lone CR is told only when a word follows it in the line, since vaqbuild reads "a\rb" as
    // one line and loses b, while blanks after the CR lose nothing. Such lines also add up: 20
    // times "word\r" makes one line of 100 characters, which is too long as well.
    const Case cases[] = {
        {"a line of 79 characters", "a\n" + std::string(79, 'b') + "\nc\n", false, {{kLintLineTooLong, 2}}},
        {"a last line of 79 characters without a line end", "a\n" + std::string(79, 'b'), false,
         {{kLintLineTooLong, 2}}},
        {"79 characters of which a NUL", "a\nb" + std::string(77, ' ') + std::string(1, '\0') + "\n", false,
         {{kLintLineTooLong, 2}}},
        {"a word of 32 bytes", "a\n" + kA32 + "\n", false, {{kLintWordTooLong, 2}}},
        {"two words out of order", "b\na\n", false, {{kLintOutOfOrder, 2}}},
        {"a word repeated in another case", "apple\nApple\n", false, {{kLintRepeated, 2}}},
        {"a word longer than the next one it begins", "ab\na\n", false, {{kLintOutOfOrder, 2}}},
        {"a sorted list in a locale's order", "\xE9t\xE9\nzoo\n", false, {{kLintOutOfOrder, 2}}},
        // The mark's bytes sort after every ASCII word, too.
        {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" "a\n\xF0\n", false, {{kLintByteOrderMark, 1}}},
        {"a byte-order mark in the common words", "\xEF\xBB\xBFthe\nof\n", true, {{kLintByteOrderMark, 1}}},
        {"UTF-8 text", "caf\xC3\xA9\n", false, {{kLintUtf8Text, 1}}},
        // The sign of UTF-8 text comes once the whole list is read.
        {"UTF-8 text sorted by a locale", "caf\xC3\xA9\ncafz\n", false,
         {{kLintOutOfOrder, 2}, {kLintUtf8Text, 1}}},
        // Bytes that are no UTF-8 anywhere make the list Windows-1252, and
        // a word that happens to form UTF-8 is then no sign of it.
        {"Windows-1252 text, one word of which forms UTF-8", "caf\xE9\nstrau\xDF\x92s\n", false, {}},
        {"the same, the UTF-8 form first", "caf\xE9s\xDF\x92\nstrau\xDF\n", false, {}},
        {"UTF-8 text in the common words", "the\nna\xC3\xAFve\n", true, {{kLintUtf8Text, 2}}},
        {"UTF-16 text", std::string("\xFF\xFE" "a\0\n\0", 6), false, {{kLintUtf16, 1}}},
        {"lines ending in CR alone", "a\rb\rc\r\n", false, {{kLintLoneCr, 1}}},
        {"a lone CR, a blank, then a word", "apple\r banana\ncherry\n", false, {{kLintLoneCr, 1}}},
        {"a lone CR and blanks only", "apple\r \t\ncherry\n", false, {}},
        {"lines ending in CR alone, too long together", Times("word\r", 20), false,
         {{kLintLineTooLong, 1}, {kLintLoneCr, 1}}},
        {"a Ctrl-Z in the middle", "a\nb\x1A" "c\nd\n", false, {{kLintCtrlZ, 2}}},
        {"a NUL before the word", std::string("a\n\0b\nc\n", 7), false, {{kLintNulByte, 2}}},
        {"a NUL after the word", std::string("a\nb\0c\nd\n", 8), false, {{kLintNulByte, 2}}},
    };
    for (const Case& c : cases) {
        Linted l = Lint(c.list, c.common);
        EXPECT_EQ(l.problems, c.problems) << c.name;
    }
}

TEST(Lint, SoundListsGiveNoAlarm) {
    // 78 characters: a word, blanks and a remark.
    std::string line78(78, ' ');
    // With the blanks between, the line has exactly the 78 characters that are allowed, and its
    // last one is not a blank that could be left uncounted.
    line78.front() = 'a';
    line78.back() = 'b';
    // Edge cases that must stay silent: a Ctrl-Z with at most a line end behind it hides no word,
    // a CR directly before CR LF cuts none off, and 0xE9 before an LF is no UTF-8.
    const std::string sound[] = {
        "",
        "a\nab\nabc\nb\n",
        "a\r\nb\r\nc\r\n",
        line78 + "\n" + "y\n",
        line78 + "\r\n" + "y\r\n",
        line78,
        "a   remark\n\tb\n\n\nc\n",
        kA31 + "\n",
        "z\n\xE9t\xE9\n",
        "a\nb\n\x1A",
        "a\nb\n\x1A\r\n",
        "a\r\r\n",
        "caf\xE9\nna\xEFve\n",  // Windows-1252, not UTF-8
    };
    for (const std::string& list : sound) EXPECT_THAT(Lint(list).problems, testing::IsEmpty()) << list;
    // Random bytes above 0x7F form a UTF-8 character now and then, which is
    // told as a sign; nothing else is.
    auto notUtf8 = [](const Linted& l) {
        // Takes out only the UTF-8 sign, so that a problem of any other kind in the random lists
        // still fails the test.
        Problems p;
        for (const auto& problem : l.problems)
            if (problem.first != kLintUtf8Text) p.push_back(problem);
        return p;
    };
    for (unsigned seed = 1; seed <= 5; ++seed) {
        auto lists = RandomLists(seed, 2000);
        // The first list of the pair is checked as a dictionary, the second as common words, which
        // need no order.
        EXPECT_THAT(notUtf8(Lint(lists.first)), testing::IsEmpty()) << seed;
        EXPECT_THAT(notUtf8(Lint(lists.second, true)), testing::IsEmpty()) << seed;
    }
}

TEST(Lint, ReportsEveryLineVaqbuildWouldStopAtWithBothWords) {
    Linted l = Lint("b\na\n" + std::string(90, 'x') + "\nc\nC\n" + kA32 + "\nd\n");
    EXPECT_EQ(l.problems, (Problems{{kLintOutOfOrder, 2}, {kLintLineTooLong, 3}, {kLintRepeated, 5},
                                    {kLintWordTooLong, 6}}));
    EXPECT_EQ(l.words[0], "a");
    EXPECT_EQ(l.previous[0], "b");
    EXPECT_EQ(l.words[2], "c");
    EXPECT_EQ(l.previous[2], "c");
    EXPECT_EQ(l.words[3], kA32);
    EXPECT_EQ(l.firstStopLine, 2u);
    EXPECT_EQ(l.lines, 7u);
    // Six of the seven lines count: the word of 32 bytes is included, although it is itself a
    // problem.
    EXPECT_EQ(l.words_, 6u);  // the too-long line's word is not looked at
}

// A repeat and a descending word are fine here, but the limit of 31 bytes holds for common words
// as well.
TEST(Lint, CommonWordsHaveNoOrder) {
    EXPECT_THAT(Lint("the\nof\nThe\n", true).problems, testing::IsEmpty());
    EXPECT_EQ(Lint(kA32 + "\n", true).problems, (Problems{{kLintWordTooLong, 1}}));
}

TEST(Lint, PiecesOfAnySizeGiveTheSameProblems) {
    // Remarks after the first words make the list long enough that every
    // piece size cuts it past the first piece.
    std::string list = "\xEF\xBB\xBF" "b " + std::string(70, 'r') + "\r\na " + std::string(70, 'r') + "\r\n" +
                       std::string(79, 'x') + "\r\nc\rd\n" + kA32 + "\r\ncaf\xC3\xA9\r\n" +
                       std::string("e\0f\r\n", 5) + "g\r\x1Ah\n";
    // The first piece takes at least the sniffed start, so a shorter list would hardly be cut by
    // the small sizes.
    ASSERT_GT(list.size(), 2 * kListSniffLength);
    Linted whole = Lint(list);
    // Makes sure that the comparison below is about many problems and not about two lists that are
    // nearly empty.
    EXPECT_EQ(whole.problems.size(), 8u);
    // The sizes from 79 to 81 lie just past the 78 characters of the longest line, where a length
    // kept across pieces could go wrong by one.
    for (size_t piece : {1, 2, 3, 79, 80, 81, 127, 129})
        EXPECT_EQ(Lint(list, false, piece).problems, whole.problems) << piece;
}

// Lists near vaqbuild's limits, broken at random: lint finds a problem that
// stops vaqbuild exactly when the plain model of the build fails.
TEST(Lint, StopsExactlyWhereThePlainModelOfTheBuildFails) {
    std::mt19937 rng(11);
    // The two long runs bring the lists near the limits: 31 letters z are a whole word and one
    // more letter is too many, and a few runs with blanks between pass 78 characters.
    const std::string bits[] = {"a", "B", "\r\n", "\n", "\r", " ", "\t", std::string(1, '\0'), "\x1A", "\xC9",
                                std::string(20, 'q'), std::string(31, 'z'), "m"};
    std::uniform_int_distribution<size_t> pick(0, sizeof bits / sizeof bits[0] - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string list;
        // From 0 to 29 pieces, so the empty list is among the cases.
        int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) list += bits[pick(rng)];
        bool common = round % 3 == 0;
        Linted l = Lint(list, common);
        // The list is given to the model as the common words or as the dictionary, to match the
        // way lint was told to read it; the other list stays empty.
        bool builds = common ? ModelBuildDatabase("", list).ok : ModelBuildDatabase(list, "").ok;
        // Fails both ways, when lint misses what stops the build and when it claims a stop that
        // the build does not have.
        EXPECT_EQ(l.firstStopLine == 0, builds) << "round " << round;
    }
}

}  // namespace
