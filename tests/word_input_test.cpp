// Case folding, word order and the line reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <random>

#include "tests/reference_model.h"
#include "tests/test_files.h"
#include "wordinput/line_reader.h"
#include "wordinput/word_order.h"

using testing::Eq;
using testing::ExitedWithCode;

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(FoldChar, MapsEveryByteToItsLowerCaseLetter) {
    for (unsigned c = 0; c < 256; ++c) {
        unsigned expected = c;
        if (c >= 'A' && c <= 'Z') expected = c - 'A' + 'a';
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

TEST(WordOrder, FirstWordOfAPassIsAlwaysInOrder) {
    ResetPreviousWord();
    CheckWordOrder(U("zzz"), 3, 1);
    ResetPreviousWord();  // a new pass starts against blanks
    CheckWordOrder(U("!"), 1, 1);
    CheckWordOrder(U("a"), 1, 2);
    CheckWordOrder(U("ab"), 2, 3);
}

TEST(WordOrderDeathTest, EqualOrDescendingWordsEndTheRun) {
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"ab", "a"}, {"apple", "apple"}, {"\xe9", "z"}};
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                ResetPreviousWord();
                CheckWordOrder(U(c.first), static_cast<uint32_t>(strlen(c.first)), 6);
                CheckWordOrder(U(c.second), static_cast<uint32_t>(strlen(c.second)), 7);
            },
            ExitedWithCode(1), Eq(""))
            << c.first << " then " << c.second;
    }
}

// A stream is large, so the tests share one.
TextStream g_stream;

struct LineSeen {
    uint32_t line;
    std::string word;  // empty: a line without a word
    bool operator==(const LineSeen&) const = default;
};

std::ostream& operator<<(std::ostream& o, const LineSeen& l) {
    return o << "{" << l.line << ", '" << l.word << "'}";
}

std::vector<LineSeen> ReadAllLines(int fd, LoopKind kind = kLoopCommonWords) {
    AttachTextStream(&g_stream, fd, "VAQ_COMMONWORDS.TXT");
    g_line.lineCounter = 0;
    std::vector<LineSeen> seen;
    for (LineResult r; (r = LineStep(&g_stream, kind)) != kLineEndOfInput;)
        seen.push_back({g_line.lineCounter,
                        r == kLineWord ? std::string(reinterpret_cast<const char*>(LineWord()), g_line.wordLen)
                                       : std::string()});
    close(fd);
    return seen;
}

std::vector<LineSeen> ReadAllLines(const std::string& bytes, LoopKind kind = kLoopCommonWords) {
    TempDir dir;
    WriteFile(dir / "list", bytes);
    return ReadAllLines(open((dir / "list").c_str(), O_RDONLY), kind);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(LineReader, TakesOneWordPerLineWithTextModeRules) {
    const std::string x78 = "word" + Repeat(' ', 70) + "tail";
    const std::string w31 = Repeat('w', 31);
    struct Case {
        const char* what;
        std::string input;
        std::vector<LineSeen> expected;
    } cases[] = {
        {"plain lines", "apple\nBanana\ncherry\n", {{1, "apple"}, {2, "banana"}, {3, "cherry"}}},
        {"CR LF line ends", "apple\r\nBanana\r\n", {{1, "apple"}, {2, "banana"}}},
        {"blanks and a remark", "  Apple   (a fruit)\n", {{1, "apple"}}},
        {"word, tab, more text", "word\tmore text\n", {{1, "word"}}},
        {"lines without a word", "\t \n   \n\x01\x02\x1f\n\r\n", {{1, ""}, {2, ""}, {3, ""}, {4, ""}}},
        {"last line without a line end", "a\nlast", {{1, "a"}, {2, "last"}}},
        {"Ctrl-Z ends the input", "a\nb\x1a" "c\nd\n", {{1, "a"}, {2, "b"}}},
        {"Ctrl-Z at a line start", "a\n\x1a" "b\n", {{1, "a"}}},
        {"CR alone is no line end", "one\rtwo\rthree\r", {{1, "one"}}},
        {"lone CR before CR LF", "a\r\r\nb", {{1, "a"}, {2, "b"}}},
        {"NUL before the word", std::string("\0word\n", 6), {{1, ""}}},
        {"NUL after the word", std::string("word\0x\nnext\n", 12), {{1, "word"}, {2, "next"}}},
        {"NUL inside the word", std::string("ab\0cd", 5), {{1, "ab"}}},
        {"punctuation and 0x7F are word bytes", "o'neil-x\x7f\n", {{1, "o'neil-x\x7f"}}},
        {"Windows-1252 folding", "\xc0\xc9\x8a\x8c\x8e\x9f\xd7\xdf\xde\n", {{1, "\xe0\xe9\x9a\x9c\x9e\xff\xd7\xdf\xfe"}}},
        {"78 characters and LF", x78 + "\nb\n", {{1, "word"}, {2, "b"}}},
        {"78 characters and CR LF", x78 + "\r\nb\n", {{1, "word"}, {2, "b"}}},
        {"78 characters at the end", x78, {{1, "word"}}},
        {"word of 31 bytes", " " + w31 + "\n", {{1, w31}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadAllLines(c.input), c.expected) << c.what;
}

// Lines of random lengths and line ends over several reads of the buffer:
// every line must come out as the plain model reads it.
std::string RandomList(std::mt19937* rng, size_t bytes) {
    std::string s;
    const char* ends[] = {"\n", "\r\n", "\r\r\n", "\rremark\n"};
    while (s.size() < bytes) {
        s.append((*rng)() % 3, ' ');
        size_t len = (*rng)() % 31 + 1;
        for (size_t i = 0; i < len; ++i) s += static_cast<char>('A' + (*rng)() % 58);
        if ((*rng)() % 4 == 0) s += " remark";
        s += ends[(*rng)() % 8 < 5 ? (*rng)() % 2 : (*rng)() % 4];
    }
    return s;
}

std::vector<LineSeen> ModelLines(const std::string& input) {
    std::vector<ModelLine> model;
    EXPECT_TRUE(ModelReadLines(input, &model));
    std::vector<LineSeen> lines;
    for (size_t i = 0; i < model.size(); ++i) lines.push_back({static_cast<uint32_t>(i + 1), model[i].word});
    return lines;
}

TEST(LineReader, ReadsLongFilesAcrossBufferBoundaries) {
    std::mt19937 rng(7);
    std::string input = RandomList(&rng, 3 * kTextReadLength + 12345);
    EXPECT_EQ(ReadAllLines(input), ModelLines(input));
}

TEST(LineReader, CopesWithShortReadsFromAPipe) {
    std::mt19937 rng(11);
    std::string input = RandomList(&rng, 200000);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        std::mt19937 chunks(3);
        for (size_t at = 0; at < input.size();) {
            size_t n = std::min<size_t>(chunks() % 97 + 1, input.size() - at);
            ssize_t w = write(fds[1], input.data() + at, n);
            if (w <= 0) break;
            at += static_cast<size_t>(w);
        }
        close(fds[1]);
    });
    std::vector<LineSeen> seen = ReadAllLines(fds[0]);
    writer.join();
    EXPECT_EQ(seen, ModelLines(input));
}

TEST(LineReader, DictionaryPassesPrintProgressEveryHundredLines) {
    std::string input;
    for (int i = 0; i < 250; ++i) input += "\n";
    testing::internal::CaptureStdout();
    ReadAllLines(input, kLoopDictionaryPass1);
    ReadAllLines(input, kLoopDictionaryPass2);
    ReadAllLines(input, kLoopCommonWords);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "1st pass. Line=100\r1st pass. Line=200\r2nd pass. Line=100\r2nd pass. Line=200\r");
}

TEST(LineReaderDeathTest, TooLongLinesEndTheRun) {
    const std::string x79 = Repeat('x', 79);
    struct Case {
        LoopKind kind;
        std::string input;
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
        EXPECT_EXIT(ReadAllLines(c.input, c.kind), ExitedWithCode(1), Eq(c.err)) << c.input;
}

TEST(LineReaderDeathTest, TooLongWordEndsTheRun) {
    // The report goes to standard output; standard error stays empty.
    EXPECT_EXIT(ReadAllLines("ok\n" + Repeat('W', 32) + "\n"), ExitedWithCode(1), Eq(""));
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadAllLines(Repeat('w', 31) + " " + Repeat('w', 40) + "\n").size(), 1u);
    testing::internal::GetCapturedStdout();
}

TEST(LineReaderDeathTest, ReadErrorIsReportedNotTakenForTheEnd) {
    TempDir dir;
    WriteFile(dir / "list", "apple\n");
    // A descriptor open only for writing cannot be read.
    EXPECT_EXIT(ReadAllLines(open((dir / "list").c_str(), O_WRONLY)), ExitedWithCode(1),
                Eq("Error reading VAQ_COMMONWORDS.TXT\nError is: 9: Bad file descriptor\n"));
}

}  // namespace
