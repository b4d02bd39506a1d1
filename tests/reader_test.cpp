// The reader library: check on hand-made databases with one invariant
// broken each, and lookups held against a plain scan of the lexicon.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <set>

#include "database/reader.h"
#include "database/reader_parts.h"
#include "testing/db_check.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "database/word_rules.h"

namespace {

using namespace std::string_literals;

DbBytes BytesOf(const std::string& s) {
    return DbBytes{reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

struct Collected {
    std::vector<DbProblem> problems;
};

void Collect(const DbProblem& p, void* context) { static_cast<Collected*>(context)->problems.push_back(p); }

std::vector<DbProblem> Check(const std::string& db) {
    Collected c;
    uint64_t n = DbCheck(BytesOf(db), Collect, &c);
    EXPECT_EQ(n, c.problems.size());
    return c.problems;
}

std::string Describe(const std::vector<DbProblem>& problems) {
    std::string s;
    for (const DbProblem& p : problems)
        s += "  offset " + std::to_string(p.offset) + ": " + p.what + ": found " + p.found + ", expected " +
             p.expected + "\n";
    return s;
}

bool Find(const std::string& db, const std::string& word, bool common = false) {
    DbLayout layout;
    std::string why;
    if (!DbReadLayout(BytesOf(db), &layout, &why)) return false;
    const auto* w = reinterpret_cast<const unsigned char*>(word.data());
    return common ? DbFindCommonWord(BytesOf(db), layout, w, static_cast<uint32_t>(word.size()))
                  : DbFindWord(BytesOf(db), layout, w, static_cast<uint32_t>(word.size()));
}

std::string Hex(const std::string& spaced) {
    std::string out;
    for (size_t i = 0; i + 1 < spaced.size() + 1;) {
        while (i < spaced.size() && spaced[i] == ' ') ++i;
        if (i >= spaced.size()) break;
        out.push_back(static_cast<char>(std::stoi(spaced.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

void SetLe32(std::string* db, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*db)[at + i] = static_cast<char>(v >> (8 * i));
}

// Common words The and a; dictionary apple, Banana, cherry.
std::string WorkedExample() {
    std::string db = Hex(
        "05 56 41 51 64 69 63 74"  // version 5, VAQdict
        " 00 02 00 00 15 00 00 00 37 00 00 00 01 00 00 00"  // lexofst 512, lexlen 21, indofst 55, nidxwds 1
        " 06 00 00 00 00 02 00 00 30 00 00 00 07 00 00 00"  // indswd 6, dicpln 512, cwdofst 48, cwdlen 7
        " 03 00 00 00 00 00 00 00"                          // cwdmln 3, flags 0
        " 03 74 68 65 01 61 00"                             // the, a
        " 61 70 70 6C 65 20");                              // key 'apple '
    db += std::string(451, '\0');
    db += Hex("05 61 70 70 6C 65 06 62 61 6E 61 6E 61 06 63 68 65 72 72 79 00");
    return db;
}

// The 16-byte judgements of an entry against the byte-at-a-time ones: every
// byte at every place of words of every length, with room for the wide
// loads and without it (the last bytes of a file).
TEST(Reader, AnEntryIsJudgedAsItsWordIs) {
    std::mt19937 random(5);
    for (uint32_t length = 1; length <= kDbMaxWordLength; ++length) {
        for (unsigned byte = 0; byte < 256; ++byte) {
            for (uint32_t place : {0u, length / 2, length - 1}) {
                std::vector<unsigned char> file(1 + length + 40);
                file[0] = static_cast<unsigned char>(length);
                for (uint32_t i = 0; i < length; ++i) file[1 + i] = static_cast<unsigned char>('a' + random() % 26);
                file[1 + place] = static_cast<unsigned char>(byte);
                // What lies past the word must not count: low bytes, and
                // bytes above 0x7F of the rows where capitals are.
                for (size_t i = 1 + length; i < file.size(); ++i)
                    file[i] = static_cast<unsigned char>(random() % 0x21 | (random() % 2 ? 0x80 : 0));
                for (size_t size : {file.size(), size_t{1} + length}) {
                    DbBytes bytes{file.data(), size};
                    DbCursor cur{0, size};
                    DbEntry e;
                    ASSERT_EQ(DbNextEntry(bytes, &cur, &e), DbEntryStatus::kEntry);
                    ASSERT_EQ(DbIsStoredEntry(bytes, e), DbIsStoredWord(e.word, e.length))
                        << "length " << length << ", byte " << byte << " at " << place << ", file of " << size;
                    ASSERT_EQ(EntryClasses(bytes, e), WordClasses(e.word, e.length))
                        << "length " << length << ", byte " << byte << " at " << place << ", file of " << size;
                }
            }
        }
    }
}

// An entry of a walk as WalkInRuns tells it.
std::string Told(const DbEntry& e) {
    std::string told(1, DbIsStoredWord(e.word, e.length) ? '=' : '!');
    if (told[0] == '=')
        told.append(e.word, e.word + e.length);
    else
        told += std::to_string(e.offset);
    return told;
}

// How a walk ended, as WalkInRuns tells it.
std::string ToldEnd(DbEntryStatus status, const DbEntry& e, const DbCursor& cur) {
    std::string told = "end ";
    told += std::to_string(static_cast<int>(status));
    told += " at ";
    told += std::to_string(e.offset);
    told += ", cursor ";
    told += std::to_string(cur.at);
    return told;
}

// A walk of a section as dump makes it: the runs DbStoredLines gives, and
// DbNextEntry for the entry after each run that gives nothing.  Each
// entry is told as "=word" (written) or "!offset" (no stored word), then
// how the walk ended.  *slow counts the entries DbNextEntry took.
std::vector<std::string> WalkInRuns(DbBytes bytes, DbCursor cur, size_t room, size_t* slow) {
    std::vector<std::string> told;
    std::vector<unsigned char> out(room + 64, 0xEE);
    *slow = 0;
    for (;;) {
        const size_t length = DbStoredLines(bytes, &cur, out.data(), room);
        EXPECT_LE(length, room);
        for (size_t i = room; i < out.size(); ++i)
            if (out[i] != 0xEE) {
                ADD_FAILURE() << "a byte written past the room of " << room << " at " << i;
                return told;
            }
        if (length > 0) {
            EXPECT_EQ(out[length - 1], '\n');
            for (size_t line = 0; line < length;) {
                const size_t end = std::find(out.begin() + line, out.begin() + length, '\n') - out.begin();
                told.push_back("=" + std::string(out.begin() + line, out.begin() + end));
                line = end + 1;
            }
            continue;
        }
        DbEntry e;
        const DbEntryStatus status = DbNextEntry(bytes, &cur, &e);
        if (status != DbEntryStatus::kEntry) {
            told.push_back(ToldEnd(status, e, cur));
            return told;
        }
        ++*slow;
        told.push_back(Told(e));
    }
}

// The runs of stored lines are the entry walk of the same section, whatever
// is damaged and wherever a run must end: every byte no stored word holds
// (each byte below 0x21, each capital) in words, lengths off by one, zero
// or too large, a section without its closing byte or cut by the file's
// end, and every room from less than one block to more than the section.
TEST(Reader, RunsOfStoredLinesAreTheEntryWalk) {
    // Where the cursor stands on a byte that is no length, before entries
    // whose lengths would agree with it: a zero (the closing byte, early)
    // and a length past 31 that reaches a length byte.
    std::string sound;
    for (int i = 0; i < 40; ++i) sound += "\x05" "apple" "\x06" "banana";
    sound += '\0';
    for (const std::string& head : {"\0"s, "\x40" + std::string(64, 'a'), "\x20" + std::string(31, 'b')}) {
        const std::string file = "xx" + head + sound;
        const DbBytes bytes = BytesOf(file);
        DbCursor cur{2, file.size()};
        DbEntry e;
        const DbEntryStatus status = DbNextEntry(bytes, &cur, &e);
        ASSERT_NE(status, DbEntryStatus::kEntry);
        size_t slow;
        EXPECT_EQ(WalkInRuns(bytes, DbCursor{2, file.size()}, 1000, &slow),
                  std::vector<std::string>{ToldEnd(status, e, cur)})
            << static_cast<int>(head[0]);
    }

    std::mt19937 random(11);
    const std::string good = "abcdefghijklmnopqrstuvwxyz'-0123456789.\x7f\x80\x81\x9a\x9c\xd7\xdf\xe0\xe9\xf7\xff";
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A section of some thousands of entries after a prefix of any
        // length, mostly of plain words.
        std::string file(random() % 100, 'x');
        const uint64_t begin = file.size();
        const size_t entries = 1 + random() % 3000;
        std::vector<size_t> lengthBytes;
        for (size_t i = 0; i < entries; ++i) {
            const size_t length = random() % 4 == 0 ? 1 + random() % 31 : 2 + random() % 12;
            lengthBytes.push_back(file.size());
            file += static_cast<char>(length);
            for (size_t k = 0; k < length; ++k) file += good[random() % good.size()];
        }
        file += '\0';
        // Damage: a few bytes or many, anywhere in the section, of any
        // value or of the kinds a run must stop at.
        const int damage = round % 4 == 0 ? 0 : static_cast<int>(random() % (round % 3 == 0 ? 3 : 60));
        for (int d = 0; d < damage; ++d) {
            const size_t at = begin + random() % (file.size() - begin);
            switch (random() % 6) {
                case 0: file[at] = static_cast<char>(random() % 256); break;
                case 1: file[at] = static_cast<char>("\x00\x01\x1f\x20\x41\x5a\x8a\x8c\x8e\x9f\xc0\xd6\xd8\xde"[random() % 14]); break;
                case 2: file[at] = static_cast<char>('A' + random() % 26); break;
                default: {
                    const size_t entry = lengthBytes[random() % lengthBytes.size()];
                    const int by[] = {1, -1, 31, -100};
                    file[entry] = static_cast<char>(static_cast<unsigned char>(file[entry]) + by[random() % 4]);
                }
            }
        }
        uint64_t end = file.size();
        if (round % 5 == 1) end -= 1 + random() % std::min<uint64_t>(40, end - begin);  // closing byte gone
        if (round % 7 == 2) file += std::string(random() % 80, static_cast<char>(random() % 256));  // bytes after
        const bool cut = round % 6 == 3;  // the file ends inside the section
        const DbBytes bytes{reinterpret_cast<const unsigned char*>(file.data()),
                            cut ? end - std::min<uint64_t>(end - begin, random() % 50) : file.size()};
        const DbCursor section{begin, end};

        // The walk by DbNextEntry alone.
        std::vector<std::string> expected;
        DbCursor cur = section;
        DbEntry e;
        DbEntryStatus status;
        while ((status = DbNextEntry(bytes, &cur, &e)) == DbEntryStatus::kEntry) expected.push_back(Told(e));
        expected.push_back(ToldEnd(status, e, cur));

        for (size_t room : {size_t{1}, size_t{16}, size_t{63}, size_t{64}, size_t{65}, size_t{100}, size_t{1000},
                            size_t{4097}, size_t{1} << 20}) {
            size_t slow;
            ASSERT_EQ(WalkInRuns(bytes, section, room, &slow), expected) << "room " << room;
            // Runs write a sound section but for its last few entries,
            // in the last two blocks before the closing byte.
            if (damage == 0 && !cut && end == file.size() && room == size_t{1} << 20) {
                EXPECT_LE(slow, 64u);
            }
        }
    }
}

TEST(Reader, WorkedExampleIsSoundAndMatchesTheBuilder) {
    std::string db = WorkedExample();
    ASSERT_EQ(db.size(), 533u);
    EXPECT_EQ(db, ModelBuildDatabase("apple\nBanana\ncherry\n", "The\na\n").database);
    EXPECT_THAT(Check(db), testing::IsEmpty());
    for (const char* w : {"apple", "banana", "cherry", "Apple", "BANANA"}) EXPECT_TRUE(Find(db, w)) << w;
    for (const char* w : {"", "a", "appl", "apples", "b", "cherr", "cherryy", "zebra", "!", "ap ple"})
        EXPECT_FALSE(Find(db, w)) << w;
    EXPECT_TRUE(Find(db, "the", true));
    EXPECT_TRUE(Find(db, "A", true));
    EXPECT_FALSE(Find(db, "apple", true));
    EXPECT_FALSE(Find(db, "th", true));
}

struct BrokenCase {
    const char* name;
    std::function<void(std::string*)> damage;
    DbProblemKind expected;
    uint64_t offset;
    std::string text;  // the problem's what, found and expected, as check prints them
};

// The case by its name in the test's output, not as bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenDatabase : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenDatabase, CheckNamesTheProblemAndFindStaysSound) {
    const BrokenCase& c = GetParam();
    std::string db = WorkedExample();
    c.damage(&db);
    std::vector<DbProblem> problems = Check(db);
    // The problem of that kind at that offset, with every word of its text.
    bool named = false;
    for (const DbProblem& p : problems)
        if (p.kind == c.expected && p.offset == c.offset &&
            p.what + ": found " + p.found + ", expected " + p.expected == c.text)
            named = true;
    EXPECT_TRUE(named) << c.name << ": expected a problem of kind " << static_cast<int>(c.expected)
                       << " at offset " << c.offset << " saying \"" << c.text << "\", got:\n"
                       << Describe(problems);
    // No lookup finds what is not there, whatever the damage: one at a
    // time, or with the samples of the index and many at once.
    const std::vector<std::string> absent = {"a", "appl", "apples", "b", "bananas", "cherr", "zebra", "\xff", "the"};
    for (const std::string& w : absent) EXPECT_FALSE(Find(db, w)) << c.name << ": " << w;
    DbLayout layout;
    std::string why;
    if (DbReadLayout(BytesOf(db), &layout, &why)) {
        DbSummarize(BytesOf(db), layout);
        DbPrepareLookups(BytesOf(db), &layout);
        std::vector<DbQuery> batch;
        for (const std::string& w : absent)
            batch.push_back({reinterpret_cast<const unsigned char*>(w.data()), static_cast<uint32_t>(w.size())});
        bool found[16] = {};
        DbFindWords(BytesOf(db), layout, batch.data(), batch.size(), found);
        for (size_t i = 0; i < absent.size(); ++i) EXPECT_FALSE(found[i]) << c.name << ": " << absent[i];
    }
}

const BrokenCase kBrokenCases[] = {
    {"version", [](std::string* d) { (*d)[0] = 4; }, DbProblemKind::kVersion, 0,
     "version: found 4, expected 5"},
    {"signature", [](std::string* d) { (*d)[4] = 'D'; }, DbProblemKind::kSignature, 1,
     "signature: found 'VAQDict', expected 'VAQdict'"},
    {"lexofst not a multiple of 512", [](std::string* d) { SetLe32(d, 8, 511); }, DbProblemKind::kLexofst, 8,
     "lexofst: found 511, expected a multiple of 512"},
    {"lexofst a block too far", [](std::string* d) { SetLe32(d, 8, 1024); }, DbProblemKind::kLexofst, 8,
     "lexofst: found 1024, expected 512, the first multiple of 512 after the index's end at 61"},
    {"lexlen too long", [](std::string* d) { SetLe32(d, 12, 22); }, DbProblemKind::kFileLength, 533,
     "file length: found 533 bytes, expected 534 bytes, lexofst + lexlen"},
    {"lexlen 0", [](std::string* d) { SetLe32(d, 12, 0); }, DbProblemKind::kLexlen, 12,
     "lexlen: found 0, expected at least 1, the closing byte"},
    {"indofst", [](std::string* d) { SetLe32(d, 16, 56); }, DbProblemKind::kIndofst, 16,
     "indofst: found 56, expected 55, 48 + cwdlen"},
    {"nidxwds too many", [](std::string* d) { SetLe32(d, 20, 2); }, DbProblemKind::kNidxwds, 20,
     "nidxwds: found 2, expected 1, the blocks in which an entry begins"},
    {"nidxwds 0", [](std::string* d) { SetLe32(d, 20, 0); }, DbProblemKind::kNidxwds, 20,
     "nidxwds: found 0, expected 1, the blocks in which an entry begins"},
    {"nidxwds past the file", [](std::string* d) { SetLe32(d, 20, 0x40000000); }, DbProblemKind::kNidxwds, 20,
     "nidxwds: found 1073741824, an index ending at 6442450999, expected an index that ends inside the file of 533 bytes"},
    {"indswd", [](std::string* d) { SetLe32(d, 24, 7); }, DbProblemKind::kIndswd, 24,
     "indswd: found 7, expected 6"},
    {"dicpln", [](std::string* d) { SetLe32(d, 28, 256); }, DbProblemKind::kDicpln, 28,
     "dicpln: found 256, expected 512"},
    {"cwdofst", [](std::string* d) { SetLe32(d, 32, 0); }, DbProblemKind::kCwdofst, 32,
     "cwdofst: found 0, expected 48"},
    {"cwdlen past the file", [](std::string* d) { SetLe32(d, 36, 0xFFFFFFF0); }, DbProblemKind::kCwdlen, 36,
     "cwdlen: found 4294967280, expected at most 485, the bytes after the header"},
    {"cwdlen 0", [](std::string* d) { SetLe32(d, 36, 0); }, DbProblemKind::kCwdlen, 36,
     "cwdlen: found 0, expected at least 1, the closing byte"},
    {"cwdmln not the longest", [](std::string* d) { SetLe32(d, 40, 2); }, DbProblemKind::kCwdmln, 40,
     "cwdmln: found 2, expected 3, the longest common word"},
    {"cwdmln over 31", [](std::string* d) { SetLe32(d, 40, 32); }, DbProblemKind::kCwdmln, 40,
     "cwdmln: found 32, expected at most 31"},
    {"flags set with plain words", [](std::string* d) { SetLe32(d, 44, 1); }, DbProblemKind::kFlags, 44,
     "flags: found 1, expected 0, as no word holds a byte above 0x7F"},
    {"flags with another bit", [](std::string* d) { SetLe32(d, 44, 2); }, DbProblemKind::kFlags, 44,
     "flags: found 2, expected 0, as no word holds a byte above 0x7F"},
    {"flags clear with an extended word", [](std::string* d) { (*d)[53] = '\xe9'; }, DbProblemKind::kFlags, 44,
     "flags: found 0, expected 1, as some word holds a byte above 0x7F"},
    {"common word of length 32", [](std::string* d) { (*d)[48] = 32; }, DbProblemKind::kEntryLength, 48,
     "common entry length: found 32, expected 1 to 31"},
    {"common word not folded", [](std::string* d) { (*d)[49] = 'T'; }, DbProblemKind::kNotFolded, 49,
     "common word not folded: found 'T' (0x54) in 'The', expected 't' (0x74)"},
    {"common words closed early", [](std::string* d) { (*d)[52] = 0; }, DbProblemKind::kEntryLength, 52,
     "common entry length: found 0 before the end of the section at 55, expected 1 to 31, or the closing zero byte as the section's last byte"},
    {"common words without closing byte", [](std::string* d) { (*d)[54] = 'x'; }, DbProblemKind::kEntryLength,
     54,
     "common entry length: found 120, expected 1 to 31"},
    {"index key", [](std::string* d) { (*d)[57] = 'q'; }, DbProblemKind::kIndexKey, 55,
     "index key 0: found 'apqle ', expected 'apple ', the key of 'apple' at 512, the first entry of block 0"},
    {"index key padded with 0", [](std::string* d) { (*d)[60] = 0; }, DbProblemKind::kIndexKey, 55,
     "index key 0: found 'apple\0', expected 'apple ', the key of 'apple' at 512, the first entry of block 0"s},
    {"alignment byte", [](std::string* d) { (*d)[300] = 1; }, DbProblemKind::kAlignment, 300,
     "alignment: found byte 0x01 (1 nonzero bytes from 61 to 512), expected 0"},
    {"entry of length 0", [](std::string* d) { (*d)[518] = 0; }, DbProblemKind::kEntryLength, 518,
     "lexicon entry length: found 0 before the end of the section at 533, expected 1 to 31, or the closing zero byte as the section's last byte"},
    {"entry of length 32", [](std::string* d) { (*d)[518] = 32; }, DbProblemKind::kEntryLength, 518,
     "lexicon entry length: found 32, expected 1 to 31"},
    {"entry running past the section", [](std::string* d) { (*d)[525] = 8; }, DbProblemKind::kEntryPastEnd, 525,
     "lexicon entry: found length 8, past the end of the section at 533, expected an entry that ends inside the section"},
    {"word byte 0x20", [](std::string* d) { (*d)[521] = ' '; }, DbProblemKind::kWordByte, 521,
     "lexicon word byte: found 0x20 in 'ba ana', expected a byte above 0x20"},
    {"word byte 0x01", [](std::string* d) { (*d)[521] = 1; }, DbProblemKind::kWordByte, 521,
     "lexicon word byte: found 0x01 in 'ba\x01" "ana', expected a byte above 0x20"},
    {"upper-case byte", [](std::string* d) { (*d)[520] = 'B'; }, DbProblemKind::kNotFolded, 520,
     "lexicon word not folded: found 'B' (0x42) in 'bBnana', expected 'b' (0x62)"},
    {"upper-case accented byte", [](std::string* d) { (*d)[520] = '\xc9'; }, DbProblemKind::kNotFolded, 520,
     "lexicon word not folded: found '\xc9' (0xC9) in 'b\xc9nana', expected '\xe9' (0xE9)"},
    {"words out of order", [](std::string* d) { d->replace(519, 6, "cherry"); d->replace(526, 6, "banana"); },
     DbProblemKind::kOrder, 525,
     "lexicon order: found 'banana' after 'cherry', expected a word that sorts after 'cherry'"},
    {"word repeated", [](std::string* d) { d->replace(526, 6, "banana"); }, DbProblemKind::kOrder, 525,
     "lexicon order: found 'banana' after 'banana', expected a word that sorts after 'banana'"},
    {"no closing byte", [](std::string* d) { (*d)[532] = 'z'; }, DbProblemKind::kEntryLength, 532,
     "lexicon entry length: found 122, expected 1 to 31"},
    {"truncated file", [](std::string* d) { d->resize(528); }, DbProblemKind::kFileLength, 528,
     "file length: found 528 bytes, expected 533 bytes, lexofst + lexlen"},
    {"truncated in the header", [](std::string* d) { d->resize(40); }, DbProblemKind::kFileTooShort, 0,
     "file length: found 40 bytes, expected at least 48 bytes, the header"},
    {"file of 47 bytes", [](std::string* d) { d->resize(47); }, DbProblemKind::kFileTooShort, 0,
     "file length: found 47 bytes, expected at least 48 bytes, the header"},
    {"file of 0 bytes", [](std::string* d) { d->clear(); }, DbProblemKind::kFileTooShort, 0,
     "file length: found 0 bytes, expected at least 48 bytes, the header"},
    {"a byte after the end", [](std::string* d) { d->push_back('\0'); }, DbProblemKind::kFileLength, 533,
     "file length: found 534 bytes, expected 533 bytes, lexofst + lexlen"},
};

INSTANTIATE_TEST_SUITE_P(Table, BrokenDatabase, testing::ValuesIn(kBrokenCases),
                         [](const testing::TestParamInfo<BrokenCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST(Reader, CheckReportsEveryProblemOfOneFile) {
    std::string db = WorkedExample();
    SetLe32(&db, 24, 7);
    (*db.rbegin()) = 'z';
    (*db.begin()) = 4;
    std::vector<DbProblem> problems = Check(db);
    std::set<DbProblemKind> kinds;
    for (const DbProblem& p : problems) kinds.insert(p.kind);
    EXPECT_THAT(kinds, testing::IsSupersetOf({DbProblemKind::kVersion, DbProblemKind::kIndswd,
                                              DbProblemKind::kEntryLength}))
        << Describe(problems);
}

TEST(Reader, ProblemSaysWhatWasFoundAndExpected) {
    std::string db = WorkedExample();
    SetLe32(&db, 28, 256);
    std::vector<DbProblem> problems = Check(db);
    ASSERT_EQ(problems.size(), 1u) << Describe(problems);
    EXPECT_EQ(problems[0].offset, 28u);
    EXPECT_EQ(problems[0].what, "dicpln");
    EXPECT_EQ(problems[0].found, "256");
    EXPECT_EQ(problems[0].expected, "512");
}

// The bytes counted as alignment are the file's: a lexofst far past its
// end does not stretch the range beyond it.
TEST(Reader, AlignmentReportStaysInsideTheFile) {
    std::string db = WorkedExample();
    SetLe32(&db, 8, 0x7FFFFE00);
    std::vector<DbProblem> problems = Check(db);
    bool named = false;
    for (const DbProblem& p : problems) {
        if (p.kind != DbProblemKind::kAlignment) continue;
        named = true;
        EXPECT_EQ(p.offset, 512u);
        EXPECT_EQ(p.found, "byte 0x05 (20 nonzero bytes from 61 to 533)");
    }
    EXPECT_TRUE(named) << Describe(problems);
}

// Headers that a lookup or a walk cannot use, each refused with its reason
// (whatever else is wrong, check names it).
struct RefusedHeader {
    const char* name;
    std::function<void(std::string*)> damage;
    std::string why;
};

const RefusedHeader kRefusedHeaders[] = {
    {"no header", [](std::string* d) { d->resize(47); }, "too short for a header (47 bytes, at least 48 needed)"},
    {"signature", [](std::string* d) { (*d)[7] = 'x'; },
     "not a version 5 database (no version 5 and 'VAQdict' at its start)"},
    {"version", [](std::string* d) { (*d)[0] = 6; }, "not a version 5 database (no version 5 and 'VAQdict' at its start)"},
    {"indswd", [](std::string* d) { SetLe32(d, 24, 8); }, "damaged header (indswd, dicpln or cwdofst is not 6, 512 or 48)"},
    {"dicpln", [](std::string* d) { SetLe32(d, 28, 0); }, "damaged header (indswd, dicpln or cwdofst is not 6, 512 or 48)"},
    {"cwdofst", [](std::string* d) { SetLe32(d, 32, 49); },
     "damaged header (indswd, dicpln or cwdofst is not 6, 512 or 48)"},
    {"cwdlen 0", [](std::string* d) { SetLe32(d, 36, 0); }, "the common words do not fit the file (cwdlen 0)"},
    {"cwdlen past the file", [](std::string* d) { SetLe32(d, 36, 0xFFFFFFFF); },
     "the common words do not fit the file (cwdlen 4294967295)"},
    {"6 nidxwds wrapping 32 bits to 2", [](std::string* d) { SetLe32(d, 20, 0x2AAAAAAB); },
     "the block index does not fit the file (indofst 55, nidxwds 715827883)"},
    {"nidxwds wrapping 32 bits", [](std::string* d) { SetLe32(d, 20, 0xFFFFFFFF); },
     "the block index does not fit the file (indofst 55, nidxwds 4294967295)"},
    {"indofst past the file", [](std::string* d) { SetLe32(d, 16, 0xFFFFFFFE); },
     "the block index does not fit the file (indofst 4294967294, nidxwds 1)"},
    {"lexlen 0", [](std::string* d) { SetLe32(d, 12, 0); }, "the lexicon does not fit the file (lexofst 512, lexlen 0)"},
    {"lexofst + lexlen wrapping 32 bits", [](std::string* d) { SetLe32(d, 12, 0xFFFFFFFF); },
     "the lexicon does not fit the file (lexofst 512, lexlen 4294967295)"},
    {"lexofst past the file", [](std::string* d) { SetLe32(d, 8, 1024); },
     "the lexicon does not fit the file (lexofst 1024, lexlen 21)"},
};

TEST(Reader, LayoutRefusesWhatALookupCannotUse) {
    std::string why;
    DbLayout layout;
    EXPECT_TRUE(DbReadLayout(BytesOf(WorkedExample()), &layout, &why)) << why;
    for (const RefusedHeader& c : kRefusedHeaders) {
        std::string db = WorkedExample();
        c.damage(&db);
        why.clear();
        EXPECT_FALSE(DbReadLayout(BytesOf(db), &layout, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_THAT(Check(db), testing::Not(testing::IsEmpty())) << c.name;
    }
}

// Every database the builder writes is sound to the check, wherever its
// index ends: just before a block boundary, on it (the lexicon then begins a
// whole block later), just after it.
TEST(Reader, EveryBuiltLayoutIsSound) {
    for (int words : {1, 2, 60, 200}) {
        // The common words' entries: 14 of 32 bytes and one of `last`, so
        // that with the index of one key they end the index at 511, 512 or
        // 513 and, with more keys, anywhere near.
        for (size_t last : {7, 8, 9, 2, 20}) {
            std::string commonList;
            for (int i = 0; i < 14; ++i) commonList += std::string(31, 'c') + "\n";
            commonList += std::string(last - 1, 'd') + "\n";
            ModelBuild build = ModelBuildDatabase(Words(words, 8), commonList);
            ASSERT_TRUE(build.ok) << words;
            SCOPED_TRACE(std::to_string(words) + " words, a last common word of " + std::to_string(last - 1));
            EXPECT_THAT(Check(build.database), testing::IsEmpty());
        }
    }
}

// ---- Lookup against a scan of the lexicon ----

bool IsWordByte(unsigned char b) { return b > 0x20 && FoldChar(b) == b; }

std::string Folded(const std::string& s) {
    std::string f = s;
    for (char& c : f) c = static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
    return f;
}

std::string DictionaryOf(std::vector<std::string> words) {
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::string d;
    for (const std::string& w : words) d += w + "\n";
    return d;
}

// Every query is answered as the scan of the whole lexicon answers it.
void ExpectLookupMatchesScan(const std::string& dictionary, const std::vector<std::string>& extraQueries) {
    ModelBuild build = ModelBuildDatabase(dictionary, "");
    ASSERT_TRUE(build.ok);
    const std::string& db = build.database;
    ASSERT_THAT(Check(db), testing::IsEmpty());
    DbContents scan = ReadDatabase(db);
    ASSERT_THAT(scan.problems, testing::IsEmpty());
    std::set<std::string> stored(scan.lexiconWords.begin(), scan.lexiconWords.end());

    std::vector<std::string> queries = extraQueries;
    for (const std::string& w : scan.lexiconWords) {
        queries.push_back(w);
        queries.push_back(w);
        for (size_t n = 1; n < w.size(); ++n) queries.push_back(w.substr(0, n));
        queries.push_back(w + "!");
        std::string next = w, before = w;
        if (static_cast<unsigned char>(next.back()) < 0xFF) next.back() = static_cast<char>(next.back() + 1);
        if (static_cast<unsigned char>(before.back()) > 0x21) before.back() = static_cast<char>(before.back() - 1);
        queries.push_back(next);
        queries.push_back(before);
    }
    queries.push_back("!");                 // before every word
    queries.push_back(std::string(31, '\xff'));  // after every word
    DbLayout layout;
    std::string why;
    ASSERT_TRUE(DbReadLayout(BytesOf(db), &layout, &why)) << why;
    // The same answers from each way of looking up: one at a time on the
    // bare layout and with the samples of the index, and many at once.
    DbLayout sampled = layout;
    DbPrepareLookups(BytesOf(db), &sampled);
    std::vector<DbQuery> batch;
    for (const std::string& q : queries)
        batch.push_back({reinterpret_cast<const unsigned char*>(q.data()), static_cast<uint32_t>(q.size())});
    std::unique_ptr<bool[]> batchFound(new bool[batch.size()]);
    std::vector<uint64_t> batchAt(batch.size());
    DbFindWords(BytesOf(db), sampled, batch.data(), batch.size(), batchFound.get(), batchAt.data());
    // And as the check looks up: the queries in their order (each word, then
    // its prefixes and neighbours, so that some come before the last one
    // found), one after the other through one state.
    DbInFileOrder order;
    size_t wrong = 0;
    for (size_t i = 0; i < queries.size(); ++i) {
        const std::string& q = queries[i];
        std::string f = Folded(q);
        bool expected = stored.count(f) > 0;
        uint64_t at = 0, sampledAt = 0, orderAt = 0;
        bool found = DbFindWord(BytesOf(db), layout, batch[i].bytes, batch[i].length, &at);
        bool foundSampled = DbFindWord(BytesOf(db), sampled, batch[i].bytes, batch[i].length, &sampledAt);
        bool foundInOrder = DbFindInFileOrder(BytesOf(db), sampled, &order, batch[i].bytes, batch[i].length, &orderAt);
        bool agree = found == expected && foundSampled == expected && batchFound[i] == expected &&
                     foundInOrder == expected &&
                     (!expected || (at == sampledAt && at == batchAt[i] && at == orderAt &&
                                    db.compare(at + 1, f.size(), f) == 0 &&
                                    static_cast<unsigned char>(db[at]) == f.size()));
        if (!agree && ++wrong <= 10)
            ADD_FAILURE() << "'" << q << "': found " << found << " at " << at << ", with the samples " << foundSampled
                          << " at " << sampledAt << ", in a batch " << batchFound[i] << " at " << batchAt[i]
                          << ", in file order " << foundInOrder << " at " << orderAt << "; a scan says " << expected;
    }
    EXPECT_EQ(wrong, 0u) << "of " << queries.size() << " queries";
}

TEST(Lookup, MatchesScanOnRandomLexicons) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        auto lists = RandomLists(seed, 3000);
        ExpectLookupMatchesScan(lists.first, {"Zebra", "\xc0\xc1", "a b"});
    }
}

// Enough blocks (some 1500) for both samples of the index to have many
// entries, with runs of equal keys that cross the samples' steps.
TEST(Lookup, MatchesScanOnALexiconOfManyBlocks) {
    std::mt19937 rng(5);
    std::vector<std::string> words;
    for (int i = 0; i < 60000; ++i) {
        std::string w;
        size_t len = 1 + rng() % 14;
        for (size_t k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 6);
        words.push_back(w);
    }
    for (int i = 0; i < 8000; ++i) words.push_back("cccccc" + std::to_string(i));
    ExpectLookupMatchesScan(DictionaryOf(words), {"cccccc", "cccccb", "ffffffffffffffffff"});
}

TEST(Lookup, RunsOfWordsSharingSixBytesAcrossManyBlocks) {
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) words.push_back("sharedprefix" + std::to_string(100000 + i));
    for (int i = 0; i < 300; ++i) words.push_back("shared" + std::to_string(i));  // same key, shorter
    for (int i = 0; i < 300; ++i) words.push_back("sharec" + std::to_string(i));  // just before
    for (int i = 0; i < 300; ++i) words.push_back("sharee" + std::to_string(i));  // just after
    words.push_back("shared");
    ExpectLookupMatchesScan(DictionaryOf(words), {"sharedprefix", "sharedprefix099999", "sharedprefix103000"});
}

TEST(Lookup, EntriesAcrossBlockBoundaries) {
    // Entries of 30, 31 and 32 bytes, so that every alignment against the
    // block boundaries occurs, and words shorter than a key.
    for (size_t len : {29u, 30u, 31u}) {
        std::string dict = Words(700, len);
        ExpectLookupMatchesScan(dict, {});
    }
    std::vector<std::string> words;
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        std::string w;
        size_t len = 1 + rng() % 8;
        for (size_t k = 0; k < len; ++k) w += static_cast<char>('a' + rng() % 3);
        words.push_back(w);
    }
    ExpectLookupMatchesScan(DictionaryOf(words), {"aaaaaaaaa", "c", "cccccccc"});
}

TEST(Lookup, ExtremeWordsAndPrefixChains) {
    std::vector<std::string> words;
    for (size_t n = 1; n <= 31; ++n) words.push_back(std::string(n, 'a'));
    for (size_t n = 1; n <= 31; ++n) words.push_back(std::string(n, '\xff'));
    for (size_t n = 1; n <= 31; ++n) words.push_back(std::string(n, '!'));
    for (int i = 0; i < 200; ++i) words.push_back("ab" + std::string(static_cast<size_t>(i % 29), 'c'));
    ExpectLookupMatchesScan(DictionaryOf(words), {});
    ExpectLookupMatchesScan(DictionaryOf({"solo"}), {"sol", "solos", "a", "z"});
    ExpectLookupMatchesScan("", {"a", "anything"});
}

TEST(Lookup, RandomBytesOfTheWholeWordRange) {
    std::mt19937 rng(11);
    std::vector<std::string> words;
    for (int i = 0; i < 5000; ++i) {
        std::string w;
        size_t len = 1 + rng() % 31;
        while (w.size() < len) {
            unsigned char b = static_cast<unsigned char>(rng());
            if (IsWordByte(b)) w += static_cast<char>(b);
        }
        words.push_back(w);
    }
    ExpectLookupMatchesScan(DictionaryOf(words), {});
}

TEST(Lookup, CommonWordsInFileOrderWithRepeats) {
    ModelBuild build = ModelBuildDatabase("x\n", "zeta\nalpha\nzeta\n\xc9" "clair\n");
    ASSERT_TRUE(build.ok);
    EXPECT_THAT(Check(build.database), testing::IsEmpty());
    for (const char* w : {"zeta", "alpha", "\xc9" "CLAIR", "\xe9" "clair"}) EXPECT_TRUE(Find(build.database, w, true)) << w;
    for (const char* w : {"x", "zet", "alphas", ""}) EXPECT_FALSE(Find(build.database, w, true)) << w;
}

// The last entry of each block given the key of the next block's first and
// bytes that sort after it: a lookup of it chooses the next block, where it
// is not, and a lookup in file order, coming from the entry before it in
// the block that was chosen for it, must not take that block as its own.
TEST(Lookup, EntriesInFileOrderTakeTheKeyOfTheNextBlock) {
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i) {
        char w[16];
        std::snprintf(w, sizeof w, "%06dab", i);
        words.push_back(w);
    }
    ModelBuild build = ModelBuildDatabase(DictionaryOf(words), "");
    ASSERT_TRUE(build.ok);
    std::string db = build.database;
    DbLayout layout;
    std::string why;
    ASSERT_TRUE(DbReadLayout(BytesOf(db), &layout, &why)) << why;
    ASSERT_GT(layout.keys, 20u);
    // The entries that begin in each block, by the sound file.
    std::vector<uint64_t> offsets;
    DbCursor cur = DbLexicon(layout);
    DbEntry e;
    while (DbNextEntry(BytesOf(db), &cur, &e) == DbEntryStatus::kEntry) offsets.push_back(e.offset);
    size_t changed = 0;
    for (uint64_t block = 1; block < layout.keys; ++block) {
        uint64_t first = 0;
        ASSERT_TRUE(FirstInBlock(BytesOf(db), layout, block, &first));
        auto next = std::find(offsets.begin(), offsets.end(), first);
        ASSERT_TRUE(next != offsets.begin() && next != offsets.end());
        const uint64_t last = *(next - 1);
        db.replace(last + 1, 8, db.substr(first + 1, 6) + "zz");
        ++changed;
    }
    DbLayout sampled = layout;
    DbPrepareLookups(BytesOf(db), &sampled);
    DbInFileOrder order;
    size_t missed = 0;
    for (uint64_t offset : offsets) {
        DbCursor at{offset, layout.lexEnd};
        ASSERT_EQ(DbNextEntry(BytesOf(db), &at, &e), DbEntryStatus::kEntry);
        uint64_t at1 = 0, at2 = 0;
        bool single = DbFindWord(BytesOf(db), sampled, e.word, e.length, &at1);
        bool inOrder = DbFindEntryInFileOrder(BytesOf(db), sampled, &order, e, &at2);
        EXPECT_EQ(single, inOrder) << "entry at " << offset;
        if (single && inOrder) {
            EXPECT_EQ(at1, at2) << "entry at " << offset;
        }
        missed += single ? 0 : 1;
    }
    // Each changed entry is one the lookup misses.
    EXPECT_EQ(missed, changed);
}

// Single bytes changed anywhere in a sound file: the reader reads nothing
// outside the file (the sanitizers watch) and check never passes a file the
// builder could not have written.
TEST(Reader, EveryByteOfASmallFileDamaged) {
    auto lists = RandomLists(3, 60);
    ModelBuild build = ModelBuildDatabase(lists.first, lists.second);
    ASSERT_TRUE(build.ok);
    const std::string sound = build.database;
    DbContents words = ReadDatabase(sound);
    for (size_t at = 0; at < sound.size(); ++at) {
        for (unsigned char value : {0x00, 0x1F, 0x20, 0x41, 0xFF}) {
            std::string db = sound;
            if (static_cast<unsigned char>(db[at]) == value) continue;
            db[at] = static_cast<char>(value);
            std::vector<DbProblem> problems = Check(db);
            if (problems.empty()) {
                // Still sound: then it is a file the builder writes from its
                // own words, which the lookup finds one by one.
                DbContents now = ReadDatabase(db);
                EXPECT_THAT(now.problems, testing::IsEmpty()) << "byte " << at << " = " << int(value);
            }
            DbLayout layout;
            std::string why;
            if (!DbReadLayout(BytesOf(db), &layout, &why)) continue;
            DbLayout sampled = layout;
            DbPrepareLookups(BytesOf(db), &sampled);
            std::vector<DbQuery> batch;
            DbInFileOrder order;
            for (const std::string& w : words.lexiconWords) {
                const auto* p = reinterpret_cast<const unsigned char*>(w.data());
                auto n = static_cast<uint32_t>(w.size());
                DbFindWord(BytesOf(db), layout, p, n);
                // Lookups in file order answer as single ones, on any bytes.
                uint64_t at1 = 0, at2 = 0;
                bool single = DbFindWord(BytesOf(db), sampled, p, n, &at1);
                bool inOrder = DbFindInFileOrder(BytesOf(db), sampled, &order, p, n, &at2);
                EXPECT_TRUE(single == inOrder && (!single || at1 == at2)) << "byte " << at << " = " << int(value) << ": " << w;
                batch.push_back({p, n});
            }
            std::unique_ptr<bool[]> found(new bool[batch.size()]);
            DbFindWords(BytesOf(db), sampled, batch.data(), batch.size(), found.get());
            // And the damaged file's own entries, read in place, as the
            // check looks them up.
            DbInFileOrder entryOrder;
            DbCursor walk = DbLexicon(layout);
            DbEntry e;
            while (DbNextEntry(BytesOf(db), &walk, &e) == DbEntryStatus::kEntry) {
                uint64_t at1 = 0, at2 = 0;
                bool single = DbFindWord(BytesOf(db), sampled, e.word, e.length, &at1);
                bool inOrder = DbFindEntryInFileOrder(BytesOf(db), sampled, &entryOrder, e, &at2);
                EXPECT_TRUE(single == inOrder && (!single || at1 == at2))
                    << "byte " << at << " = " << int(value) << ": entry at " << e.offset;
            }
            DbSummarize(BytesOf(db), layout);
        }
    }
}

}  // namespace

namespace {

// A dictionary of 250000 words of 9 bytes: a lexicon of some 4900 blocks,
// which check walks in runs on several threads.
std::string LargeDictionary() {
    std::string dict;
    for (int i = 0; i < 250000; ++i) {
        char word[32];
        std::snprintf(word, sizeof word, "w%07dx", i);
        dict += word;
        dict += '\n';
    }
    return dict;
}

// The lookups of the check report every word they miss, whether the walk
// in runs made them or the check made them on their own: a layout whose
// samples of the index send lookups astray stands for a reader that cannot
// find the words of a sound file.
TEST(Reader, CheckReportsEveryWordTheLookupsMiss) {
    ModelBuild build = ModelBuildDatabase(LargeDictionary(), "");
    ASSERT_TRUE(build.ok);
    const DbBytes bytes = BytesOf(build.database);
    for (bool inRuns : {true, false}) {
        SCOPED_TRACE(inRuns ? "in the walk's runs" : "on their own");
        Refind refind;
        PrepareRefind(bytes, &refind);
        ASSERT_TRUE(refind.usable);
        for (uint64_t& key : refind.layout.sample) key = 0;
        for (uint64_t& key : refind.layout.top) key = 0;
        refind.layout.keysInOrder = false;
        // What a lookup through that layout misses.
        std::vector<uint64_t> missed;
        DbCursor cur = DbLexicon(refind.layout);
        DbEntry e;
        while (DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry) {
            uint64_t at = 0;
            if (!DbFindWord(bytes, refind.layout, e.word, e.length, &at) || at != e.offset) missed.push_back(e.offset);
        }
        ASSERT_GT(missed.size(), 200000u);
        if (inRuns) {
            SectionWalk walk;
            ASSERT_TRUE(WalkLexiconInRuns(bytes, DecodeHeader(bytes.data), &refind, &walk));
            ASSERT_TRUE(refind.taken);
        }
        Collected collected;
        Checker checker{bytes, Collect, &collected};
        FinishRefind(&checker, bytes, &refind);
        // Each word missed, in file order, up to a count of the rest for
        // each run of blocks.
        uint64_t told = 0;
        std::vector<uint64_t> shown;
        for (const DbProblem& p : collected.problems) {
            ASSERT_EQ(p.kind, DbProblemKind::kLookup);
            if (p.what == "lookups")
                told += std::stoull(p.found);
            else
                shown.push_back(p.offset);
        }
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
        EXPECT_EQ(shown.size() + told, missed.size());
        EXPECT_TRUE(std::includes(missed.begin(), missed.end(), shown.begin(), shown.end()));
        EXPECT_EQ(shown.front(), missed.front());
    }
}

// Large enough for check to walk the lexicon in runs and look the words up
// again on several threads: a sound file gives what the one walk gives,
// and a fault anywhere, at the seam of two runs too, is reported as the one
// walk reports it.
TEST(Reader, CheckOfALargeLexicon) {
    ModelBuild build = ModelBuildDatabase(LargeDictionary(), "");
    ASSERT_TRUE(build.ok);
    const std::string sound = build.database;
    DbSummary summary;
    Collected none;
    EXPECT_EQ(DbCheck(BytesOf(sound), Collect, &none, &summary), 0u) << Describe(none.problems);
    DbLayout layout;
    std::string why;
    ASSERT_TRUE(DbReadLayout(BytesOf(sound), &layout, &why)) << why;
    DbSummary walked = DbSummarize(BytesOf(sound), layout);
    EXPECT_EQ(summary.lexicon.words, 250000u);
    EXPECT_EQ(summary.lexicon.totalLength, walked.lexicon.totalLength);
    EXPECT_EQ(summary.lexicon.minLength, walked.lexicon.minLength);
    EXPECT_EQ(summary.lexicon.maxLength, walked.lexicon.maxLength);
    EXPECT_EQ(summary.blocks, walked.blocks);
    EXPECT_GT(summary.blocks, 2048u * 2);  // enough for two runs at least

    std::vector<uint64_t> entries;
    DbCursor cur = DbLexicon(layout);
    DbEntry e;
    while (DbNextEntry(BytesOf(sound), &cur, &e) == DbEntryStatus::kEntry) entries.push_back(e.offset);
    auto entryAfter = [&](uint64_t offset) {
        return *std::lower_bound(entries.begin(), entries.end(), offset);
    };
    const uint64_t seam = layout.lexBegin + summary.blocks / 2 * kDbBlockLength;  // of two runs
    const uint64_t late = entryAfter(layout.lexBegin + (summary.blocks - 5) * kDbBlockLength + 100);
    const uint64_t lateNext = entryAfter(late + 1);
    // The byte at the seam is the tail of an entry begun before it, or a
    // length byte; the first word byte from there on.
    const uint64_t seamWordByte = entryAfter(seam) == seam ? seam + 1 : seam;
    // The first entry of the second run and the last of the first: each run
    // is in order by itself once they are swapped, and only the compare
    // across the seam sees that they are not.
    const uint64_t seamEntry = entryAfter(seam);
    const uint64_t beforeSeam = *(std::lower_bound(entries.begin(), entries.end(), seamEntry) - 1);

    struct Damage {
        const char* name;
        std::function<void(std::string*)> apply;
        DbProblemKind kind;
        uint64_t offset;
        size_t problems;  // all told
    };
    const std::vector<Damage> damages = {
        {"index key 3000", [&](std::string* db) { (*db)[layout.indexBegin + 6 * 3000 + 2] = '9'; },
         DbProblemKind::kIndexKey, layout.indexBegin + 6 * 3000, 1},
        {"upper-case byte near the end", [&](std::string* db) { (*db)[late + 9] = 'X'; }, DbProblemKind::kNotFolded,
         late + 9, 1},
        {"two words swapped near the end",
         [&](std::string* db) {
             for (uint64_t i = 1; i <= 9; ++i) std::swap((*db)[late + i], (*db)[lateNext + i]);
         },
         DbProblemKind::kOrder, lateNext, 1},
        // and the word now sorts before the one before it
        {"a control byte at the seam", [&](std::string* db) { (*db)[seamWordByte] = '\x05'; },
         DbProblemKind::kWordByte, seamWordByte, 2},
        {"the two words either side of the seam swapped",
         [&](std::string* db) {
             for (uint64_t i = 1; i <= 9; ++i) std::swap((*db)[beforeSeam + i], (*db)[seamEntry + i]);
         },
         DbProblemKind::kOrder, seamEntry, 1},
        // Every block's key matches, and a key more lies in the alignment.
        {"a key more than the blocks",
         [&](std::string* db) {
             const uint64_t indexEnd = layout.indexBegin + kDbIndexKeyLength * layout.keys;
             ASSERT_GT(layout.lexBegin - indexEnd, kDbIndexKeyLength);
             db->replace(indexEnd, kDbIndexKeyLength, "~~~~~~");
             const uint32_t keys = layout.keys + 1;
             std::memcpy(db->data() + 20, &keys, sizeof keys);
         },
         DbProblemKind::kNidxwds, 20, 1},
    };
    for (const Damage& d : damages) {
        std::string db = sound;
        d.apply(&db);
        std::vector<DbProblem> problems = Check(db);
        ASSERT_EQ(problems.size(), d.problems) << d.name << "\n" << Describe(problems);
        EXPECT_EQ(problems[0].kind, d.kind) << d.name << "\n" << Describe(problems);
        EXPECT_EQ(problems[0].offset, d.offset) << d.name << "\n" << Describe(problems);
    }
}

}  // namespace
