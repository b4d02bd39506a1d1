// Case folding, word order and the line reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <random>

#include "testing/reference_model.h"
#include "testing/test_files.h"
#include "vaqbuild/line_reader.h"
#include "vaqbuild/word_order.h"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

// The word functions take unsigned bytes: through a plain char, which may be signed, 0xE9 could
// compare as -23 and sort before the ASCII letters.
const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The expected value is worked out here from ranges and four single bytes, independently of
// FoldChar, so a wrong mapping shows up at its own byte.
TEST(FoldChar, MapsEveryByteToItsLowerCaseLetter) {
    for (unsigned c = 0; c < 256; ++c) {
        unsigned expected = c;
        if (c >= 'A' && c <= 'Z') expected = c - 'A' + 'a';
        // The two ranges skip 0xD7, the multiplication sign, and stop before 0xDF, the sharp s, so
        // both must come back unchanged, while 0xC9 becomes 0xE9.
        if ((c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE)) expected = c + 0x20;
        if (c == 0x8A) expected = 0x9A;  // Š
        if (c == 0x8C) expected = 0x9C;  // Œ
        if (c == 0x8E) expected = 0x9E;  // Ž
        if (c == 0x9F) expected = 0xFF;  // Ÿ
        EXPECT_EQ(FoldChar(static_cast<unsigned char>(c)), expected) << "byte " << c;
        // A separator never becomes a word byte, nor a word byte a separator.
        EXPECT_EQ(FoldChar(static_cast<unsigned char>(c)) <= 0x20, c <= 0x20);
    }
}

// The exact result is pinned, not only its sign. At the first differing byte it is the difference
// of the unsigned bytes: "z" against a word starting with 0xE9 gives 122 - 233 = -111, where
// signed bytes would give a positive number. When one word begins the other, the shorter one comes
// first.
TEST(CompareWords, OrdersByUnsignedBytesThenLength) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"a", "ab", -1},       {"ab", "a", 1},           {"apple", "apple", 0},
        {"b", "abc", 'b' - 'a'}, {"z", "\xe9t\xe9", 'z' - 0xE9}, {"\xe9", "z", 0xE9 - 'z'},
        {"", "", 0},           {"", "a", -1},            {"\xff", "\x21", 0xFF - 0x21},
    };
    for (const Case& c : cases) {
        int32_t la = static_cast<int32_t>(strlen(c.a)), lb = static_cast<int32_t>(strlen(c.b));
        EXPECT_EQ(CompareWords(la, U(c.a), lb, U(c.b)), c.expected) << c.a << " vs " << c.b;
    }
}

// The order check reads a word as a block of 32 bytes.
struct Word32 {
    // The bytes after the word are zero, so the block read past the word's end holds nothing
    // random. The constructor copies without a bound, so a word may have at most 32 bytes; the
    // longest used here has 31.
    unsigned char bytes[32] = {};
    uint32_t len;
    explicit Word32(const char* s) : len(static_cast<uint32_t>(strlen(s))) { memcpy(bytes, s, len); }
};

// The check compares against g_previousWord and then stores the new word there, so successive
// calls form one pass and their order matters.
void Check(const char* word, uint32_t line) {
    Word32 w(word);
    VAQ_ISA::CheckWordOrder(&g_previousWord, w.bytes, w.len, line);
}

// Built from the stored length rather than up to a NUL, so a wrong length shows up as a wrong
// text.
std::string PreviousWordText() {
    return std::string(reinterpret_cast<const char*>(g_previousWord.bytes),
                       static_cast<size_t>(g_previousWord.length));
}

// A word out of order ends the process, so every check is also held to have
// taken its word as the previous word.
TEST(WordOrder, FirstWordOfAPassIsAlwaysInOrder) {
    const std::string c31(31, 'c');
    // g_previousWord is global and may still hold a word from an earlier test, so each pass has to
    // start with a reset.
    ResetPreviousWord();
    Check("zzz", 1);
    EXPECT_EQ(PreviousWordText(), "zzz");
    ResetPreviousWord();  // a new pass starts against blanks
    uint32_t line = 1;
    // Each word is above the one before it by unsigned bytes. "!" is 0x21, the lowest byte a word
    // can hold, "ab" begins the word after it, and the 31 letters c fill a word to its greatest
    // length.
    for (const char* word : {"!", "a", "ab", "ab\xe9", "b", c31.c_str(), "z"}) {
        Check(word, line++);
        EXPECT_EQ(PreviousWordText(), word);
    }
}

TEST(WordOrderDeathTest, EqualOrDescendingWordsEndTheRun) {
    // An equal word is refused just like a lower one. The pair starting with 0xE9 descends only
    // when bytes are unsigned, and the last pair differs only in its 31st byte, '4' against '3',
    // so a check that looks at fewer bytes would miss it.
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"ab", "a"}, {"apple", "apple"}, {"\xe9", "z"}, {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01233"}};
    for (const Case& c : cases) {
        // The statement runs in a child process, so the words it stores do not reach this one. If
        // the second check let its word pass, the child would not exit and the expectation would
        // fail. The empty match demands that nothing goes to standard error.
        EXPECT_EXIT(
            {
                ResetPreviousWord();
                Check(c.first, 6);
                Check(c.second, 7);
            },
            ExitedWithCode(1), Eq(""))
            << c.first << " then " << c.second;
    }
}

// A stream is large, so the tests share one.
TextStream g_stream;

// Stands for a word and its line, or, as the last entry of a list, for the number of lines read
// with an empty word.
struct LineSeen {
    uint32_t line;
    std::string word;
    bool operator==(const LineSeen&) const = default;
};

// GoogleTest uses this to print the entries of two lists that differ; without it a failure would
// show raw bytes.
std::ostream& operator<<(std::ostream& o, const LineSeen& l) {
    return o << "{" << l.line << ", '" << l.word << "'}";
}

// The words of a list with their line numbers, then {lines read, ""}.
std::vector<LineSeen> ReadAllWords(int fd, LoopKind kind = kLoopCommonWords, bool vectorScan = true) {
    // The stream is attached afresh for each list, as g_stream is shared. The descriptor now
    // belongs to this function, which closes it at the end, so callers must not use it again.
    AttachTextStream(&g_stream, fd, "VAQ_COMMONWORDS.TXT");
    g_lineVectorScan = vectorScan;
    std::vector<LineSeen> seen;
    VAQ_ISA::ReadWords(&g_stream, kind, [&](const unsigned char* word, uint32_t wlen, uint32_t line) {
        // Copied with its length, so the result holds no pointer into the reader's memory.
        seen.push_back({line, std::string(reinterpret_cast<const char*>(word), wlen)});
    });
    // Read only after ReadWords has returned, when the counter stands at the last line. It also
    // catches blank lines that are miscounted at the end, which no word would show.
    seen.push_back({g_line.lineCounter, ""});
    // The switch is global, so it is put back for code that does not set it.
    g_lineVectorScan = true;
    close(fd);
    return seen;
}

std::vector<LineSeen> ReadAllWords(const std::string& bytes, LoopKind kind = kLoopCommonWords,
                                   bool vectorScan = true) {
    int fd = -1;
    {
        // Gone before the list is read: a death test's child that reads it
        // ends without running destructors, and must leave nothing behind.
        TempDir dir;
        WriteFile(dir / "list", bytes);
        // The file stays readable after its directory is removed, because on POSIX systems its
        // data lasts until the last descriptor is closed.
        fd = open((dir / "list").c_str(), O_RDONLY);
    }
    return ReadAllWords(fd, kind, vectorScan);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(LineReader, TakesOneWordPerLineWithTextModeRules) {
    // 4 + 70 + 4 = 78 characters, the longest line the reader takes; one more ends the run, as the
    // death tests below show.
    const std::string x78 = "word" + Repeat(' ', 70) + "tail";
    const std::string w31 = Repeat('w', 31);
    std::string allBytes;  // every word byte, in both cases, across window boundaries
    for (unsigned c = 0x21; c < 256; ++c) allBytes += static_cast<char>(c);
    struct Case {
        const char* what;
        std::string input;
        std::vector<LineSeen> expected;  // the words, then {lines read, ""}
    } cases[] = {
        {"plain lines", "apple\nBanana\ncherry\n", {{1, "apple"}, {2, "banana"}, {3, "cherry"}, {3, ""}}},
        {"CR LF line ends", "apple\r\nBanana\r\n", {{1, "apple"}, {2, "banana"}, {2, ""}}},
        {"blanks and a remark", "  Apple   (a fruit)\n", {{1, "apple"}, {1, ""}}},
        {"word, tab, more text", "word\tmore text\n", {{1, "word"}, {1, ""}}},
        {"lines without a word count", "\t \n   \n\x01\x02\x1f\n\r\nx\n", {{5, "x"}, {5, ""}}},
        {"last line without a line end", "a\nlast", {{1, "a"}, {2, "last"}, {2, ""}}},
        {"Ctrl-Z ends the input", "a\nb\x1a" "c\nd\n", {{1, "a"}, {2, "b"}, {2, ""}}},
        {"Ctrl-Z at a line start", "a\n\x1a" "b\n", {{1, "a"}, {1, ""}}},
        {"CR alone is no line end", "one\rtwo\rthree\r", {{1, "one"}, {1, ""}}},
        {"lone CR before CR LF", "a\r\r\nb", {{1, "a"}, {2, "b"}, {2, ""}}},
        {"NUL before the word", std::string("\0word\n", 6), {{1, ""}}},
        {"NUL after blanks, before the word", std::string("  \0word\nb\n", 10), {{2, "b"}, {2, ""}}},
        {"NUL after the word", std::string("word\0x\nnext\n", 12), {{1, "word"}, {2, "next"}, {2, ""}}},
        {"NUL inside the word", std::string("ab\0cd", 5), {{1, "ab"}, {1, ""}}},
        {"NUL ending a line's text", std::string("a\n\0zzz\n", 7), {{1, "a"}, {2, ""}}},
        {"punctuation and 0x7F are word bytes", "o'neil-x\x7f\n", {{1, "o'neil-x\x7f"}, {1, ""}}},
        {"Windows-1252 folding", "\xc0\xc9\x8a\x8b\x8c\x8d\x8e\x9f\xd7\xdf\xde\n",
         {{1, "\xe0\xe9\x9a\x8b\x9c\x8d\x9e\xff\xd7\xdf\xfe"}, {1, ""}}},
        {"78 characters and LF", x78 + "\nb\n", {{1, "word"}, {2, "b"}, {2, ""}}},
        {"78 characters and CR LF", x78 + "\r\nb\n", {{1, "word"}, {2, "b"}, {2, ""}}},
        {"78 characters at the end", x78, {{1, "word"}, {1, ""}}},
        {"word of 31 bytes", " " + w31 + "\n", {{1, w31}, {1, ""}}},
        {"empty file", "", {{0, ""}}},
    };
    // Copied into a vector so that the generated cases can join the table and go through the same
    // loop.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Every byte above 0x20, in words of 31 bytes starting at each offset.
    for (size_t at = 0; at < allBytes.size(); at += 7) {
        // The 223 word bytes are cut in steps of 7, so neighbouring words overlap and a byte turns
        // up at different places in a word. The last cut starts at 217 and holds only 6 bytes.
        std::string w = allBytes.substr(at, 31), folded;
        for (unsigned char c : w) folded += static_cast<char>(FoldChar(c));
        all.push_back({"word bytes", w + "\n", {{1, folded}, {1, ""}}});
    }
    for (const Case& c : all) {
        for (bool vectorScan : {true, false}) {
            EXPECT_EQ(ReadAllWords(c.input, kLoopCommonWords, vectorScan), c.expected) << c.what;
            // After a line and before enough lines that the case is read
            // from a window: the first line of a stream is always taken
            // byte by byte.
            if (!c.input.empty() && c.input.back() == '\n' && c.input.find('\x1a') == std::string::npos) {
                // Cases with a Ctrl-Z are left out because the added lines after it would not be
                // read, and cases without a final LF because the first added LF would end their
                // last line instead of making a new one.
                std::vector<LineSeen> expected = c.expected;
                for (LineSeen& seen : expected) seen.line += 1;
                // The last entry counts lines, so it grows by the one line in front and the 200
                // behind: {3, ""} becomes {204, ""}.
                expected.back().line += 200;
                EXPECT_EQ(ReadAllWords("\n" + c.input + Repeat('\n', 200), kLoopCommonWords, vectorScan),
                          expected)
                    << c.what << ", in a window";
            }
        }
    }
}

// Lines of random lengths and line ends over several reads of the buffer:
// every line must come out as the plain model reads it.
std::string RandomList(std::mt19937* rng, size_t bytes) {
    std::string s;
    // The last two ends hold a CR that does not end the line; in the fourth, the CR ends the word
    // and "remark" is skipped.
    const char* ends[] = {"\n", "\r\n", "\r\r\n", "\rremark\n"};
    while (s.size() < bytes) {
        s.append((*rng)() % 3, ' ');
        size_t len = (*rng)() % 31 + 1;
        // The 58 values run from 'A' to 'z', so they include the six signs between 'Z' and 'a'.
        // With 2 blanks, 31 letters and both remarks a line has at most 47 characters, well under
        // the limit.
        for (size_t i = 0; i < len; ++i) s += static_cast<char>('A' + (*rng)() % 58);
        if ((*rng)() % 4 == 0) s += " remark";
        // Five times in eight the end is one of the two common ones, otherwise any of the four, so
        // lone CRs occur but stay rare.
        s += ends[(*rng)() % 8 < 5 ? (*rng)() % 2 : (*rng)() % 4];
    }
    return s;
}

std::vector<LineSeen> ModelWords(const std::string& input) {
    std::vector<ModelLine> model;
    // The generator makes only lines within the limits, so a refusal here means that the model or
    // the generator is wrong, not the reader.
    EXPECT_TRUE(ModelReadLines(input, &model));
    std::vector<LineSeen> words;
    for (size_t i = 0; i < model.size(); ++i)
        if (model[i].hasWord) words.push_back({static_cast<uint32_t>(i + 1), model[i].word});
    // The same closing entry that ReadAllWords adds, so both lists can be compared directly.
    words.push_back({static_cast<uint32_t>(model.size()), ""});
    return words;
}

TEST(LineReader, ReadsLongFilesAcrossBufferBoundaries) {
    std::mt19937 rng(7);
    // The odd remainder leaves the last read partly filled, and line ends, CR LF pairs and words
    // fall at arbitrary places around the buffer's edges. The fixed seed makes a failure
    // repeatable.
    std::string input = RandomList(&rng, 3 * kTextReadLength + 12345);
    EXPECT_EQ(ReadAllWords(input), ModelWords(input));
    EXPECT_EQ(ReadAllWords(input, kLoopCommonWords, false), ModelWords(input));
}

TEST(LineReader, CopesWithShortReadsFromAPipe) {
    std::mt19937 rng(11);
    std::string input = RandomList(&rng, 200000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer needs its own thread: a pipe holds a limited amount, and writing 200000 bytes
    // before anyone reads could block for good.
    std::thread writer([&] {
        std::mt19937 chunks(3);
        for (size_t at = 0; at < input.size();) {
            size_t n = std::min<size_t>(chunks() % 97 + 1, input.size() - at);
            ssize_t w = write(fds[1], input.data() + at, n);
            if (w <= 0) break;
            // A write may take fewer bytes than asked, so the position moves by what was taken.
            at += static_cast<size_t>(w);
        }
        // The reader sees the end of the input only when the write end is closed; without this it
        // would wait forever.
        close(fds[1]);
    });
    std::vector<LineSeen> seen = ReadAllWords(fds[0]);
    // Destroying a thread that was not joined ends the program, and the thread uses input and fds
    // by reference.
    writer.join();
    EXPECT_EQ(seen, ModelWords(input));
}

// 250 lines give reports at 100 and 200 and none at the end. The common words are read last and
// must print nothing, so the expected text stops after the second pass.
TEST(LineReader, DictionaryPassesPrintProgressEveryHundredLines) {
    std::string input;
    for (int i = 0; i < 250; ++i) input += "\n";
    testing::internal::CaptureStdout();
    ReadAllWords(input, kLoopDictionaryPass1);
    ReadAllWords(input, kLoopDictionaryPass2);
    ReadAllWords(input, kLoopCommonWords);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1st pass. Line=100\r1st pass. Line=200\r2nd pass. Line=100\r2nd pass. Line=200\r");
}

TEST(LineReaderDeathTest, TooLongLinesEndTheRun) {
    const std::string x79 = Repeat('x', 79);
    struct Case {
        // The kind decides the file name in the message: ReadAllWords attaches each stream as the
        // common words, yet the dictionary passes must name VAQ_DICTIONARY.TXT.
        LoopKind kind;
        std::string input;
        // Compared with the whole of standard error. The cases show that lone CRs and NULs count
        // towards the length, 8 + 79 characters in the third and 5 + 74 in the fourth, and that
        // the second pass's message has no line end.
        std::string err;
    } cases[] = {
        {kLoopCommonWords, "ok\n" + x79 + "\n", "Input line too long. Line 2, file VAQ_COMMONWORDS.TXT.\n"},
        {kLoopCommonWords, "ok\n" + x79, "Input line too long. Line 2, file VAQ_COMMONWORDS.TXT.\n"},
        {kLoopCommonWords, "one\rtwo\r" + x79 + "\n", "Input line too long. Line 1, file VAQ_COMMONWORDS.TXT.\n"},
        {kLoopCommonWords, std::string(5, '\0') + Repeat(' ', 74) + "\n", "Input line too long. Line 1, file VAQ_COMMONWORDS.TXT.\n"},
        {kLoopDictionaryPass1, x79 + "\r\n", "Input line too long. Line 1, file VAQ_DICTIONARY.TXT.\n"},
        {kLoopDictionaryPass2, "a\n" + x79, "Input line too long. Line 2, file VAQ_DICTIONARY.TXT."},
    };
    for (const Case& c : cases)
        EXPECT_EXIT(ReadAllWords(c.input, c.kind), ExitedWithCode(1), Eq(c.err)) << c.input;
}

TEST(LineReaderDeathTest, TooLongWordEndsTheRun) {
    // 32 letters are one more than a word may have. The 200 blank lines behind them let the word
    // be read from a window, and the message must show it already folded.
    const std::string input = "ok\n" + Repeat('W', 32) + "\n" + Repeat('\n', 200);
    for (bool vectorScan : {true, false}) {
        // The report goes to standard output, here sent where the death test
        // can see it.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                ReadAllWords(input, kLoopDictionaryPass1, vectorScan);
            },
            ExitedWithCode(1),
            Eq("Word too long.  Max length is 31 characters.\n  Word: '" + Repeat('w', 32) +
               "' at line 2.\n\nPress RETURN to finish:"));
    }
    // Only the word counts, not the rest of the line.
    EXPECT_EQ(ReadAllWords(Repeat('w', 31) + " " + Repeat('w', 40) + "\n").size(), 2u);
}

// A read that fails must not look like an empty list, which would pass for a good one. Error 9 is
// EBADF, which read returns for a descriptor without read access.
TEST(LineReaderDeathTest, ReadErrorIsReportedNotTakenForTheEnd) {
    TempDir dir;
    WriteFile(dir / "list", "apple\n");
    // A descriptor open only for writing cannot be read.
    EXPECT_EXIT(ReadAllWords(open((dir / "list").c_str(), O_WRONLY)), ExitedWithCode(1),
                Eq("Error reading VAQ_COMMONWORDS.TXT\nError is: 9: Bad file descriptor\n"));
}

}  // namespace
