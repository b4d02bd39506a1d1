// The C library against the test-side reader of the file: lookups, cursors
// from any prefix, info, the check, every error path, eight threads on one
// handle, and what the library leaves alone (signals) or survives (a file
// cut after a copying open).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/db_check.h"
#include "testing/random_lists.h"
#include "testing/reference_model.h"
#include "testing/test_files.h"
#include "vaqdic.h"

namespace {

// A database the reference model built, with what the test-side reader
// found in it.
struct Built {
    // While a handle opened without VAQ_OPEN_COPY is in use, the tests keep this string alive and
    // unchanged. They declare the Built before the Handle, so the handle is closed first.
    std::string bytes;
    DbContents contents;
};

// The checks here are EXPECT and not ASSERT because an ASSERT needs a function that returns void.
// A failed build is therefore recorded but does not stop the calling test.
Built Build(unsigned seed, size_t words) {
    auto [dictionary, common] = RandomLists(seed, words);
    ModelBuild build = ModelBuildDatabase(dictionary, common);
    EXPECT_TRUE(build.ok);
    Built b{build.database, ReadDatabase(build.database)};
    EXPECT_TRUE(b.contents.problems.empty());
    return b;
}

// Closes the database on leaving the scope, also when a failed ASSERT returns early. Tests hand
// &h.db to the open calls. It must not be copied, since both copies would close the same database.
struct Handle {
    // Null until an open succeeds, so a Handle that never got a database passes null to vaq_close.
    vaq_db* db = nullptr;
    ~Handle() { vaq_close(db); }
};

// Collects what a cursor yields until its status is something other than 1. The final status goes
// to last when the caller gives one: 0 at the end of the words, negative on an error. The words
// gathered before an error are still returned. Each is copied by pointer and length, so no
// terminating zero is needed.
std::vector<std::string> Walk(const vaq_db* db, int section, const std::string& prefix, int* last = nullptr) {
    vaq_cursor cursor;
    EXPECT_EQ(vaq_cursor_init(db, section, prefix.data(), prefix.size(), &cursor), VAQ_OK);
    std::vector<std::string> words;
    const char* word;
    size_t length;
    int status;
    while ((status = vaq_cursor_next(&cursor, &word, &length)) == 1) words.emplace_back(word, length);
    if (last) *last = status;
    return words;
}

// The expected result of Walk, worked out by plain comparison. The order of the input is kept, and
// an empty prefix lets all words through. A word shorter than the prefix does not match: "al"
// against "alp" compares unequal.
std::vector<std::string> WithPrefix(const std::vector<std::string>& words, const std::string& prefix) {
    std::vector<std::string> out;
    // The words passed in are already folded, so folding the prefix is enough to make "AL" match
    // "alpha".
    const std::string folded = ModelFoldWord(prefix);
    for (const std::string& w : words)
        if (w.compare(0, folded.size(), folded) == 0) out.push_back(w);
    return out;
}

// The prefixes a walk must start right from: none, every length of some
// stored words (the index keys are six bytes, so six and seven matter), the
// same in capitals, bytes just before and after a stored prefix, bytes
// above 0x7F, and prefixes no word has.
std::vector<std::string> Prefixes(const std::vector<std::string>& words) {
    std::vector<std::string> out = {"", "a", "\xE9", "\xFF", "zzzzzzzzz", "\x21", "ABSENTPREFIXQQ"};
    // Samples about forty words spread over the list. With 6000 words the step is 151 and 40 words
    // are taken. The added 1 keeps the step from being zero when there are fewer than forty.
    for (size_t i = 0; i < words.size(); i += words.size() / 40 + 1) {
        const std::string& w = words[i];
        for (size_t n = 1; n <= w.size() && n <= 9; ++n) out.push_back(w.substr(0, n));
        // Seven bytes reach one past a six-byte index key. Letters a to z alone are raised here;
        // bytes above 0x7F stay as they are.
        std::string upper = w.substr(0, 7);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        out.push_back(upper);
        // The neighbour just after a stored prefix: "cat" gives "cau". The sum is taken on an
        // unsigned byte, so 0xFF wraps to 0x00. The word must not be empty, because back() needs a
        // byte to work on.
        std::string after = w.substr(0, 3);
        after.back() = static_cast<char>(static_cast<unsigned char>(after.back()) + 1);
        out.push_back(after);
        // One byte longer than the word it came from, so that word itself must not be in the
        // result.
        out.push_back(w + "x");
    }
    return out;
}

TEST(LibVaqdic, CursorsWalkExactlyTheWordsOfAPrefix) {
    for (unsigned seed : {1u, 2u, 3u}) {
        Built b = Build(seed, 6000);
        Handle h;
        ASSERT_EQ(vaq_open_memory(b.bytes.data(), b.bytes.size(), 0, &h.db, nullptr), VAQ_OK);
        // A value that a good walk does not give, so the later check for 0 also proves that Walk
        // stored a status.
        int last = -9;
        EXPECT_EQ(Walk(h.db, VAQ_LEXICON, "", &last), b.contents.lexiconWords) << "seed " << seed;
        EXPECT_EQ(last, 0);
        EXPECT_EQ(Walk(h.db, VAQ_COMMON, ""), b.contents.commonWords) << "seed " << seed;
        for (const std::string& prefix : Prefixes(b.contents.lexiconWords))
            EXPECT_EQ(Walk(h.db, VAQ_LEXICON, prefix), WithPrefix(b.contents.lexiconWords, prefix))
                << "seed " << seed << ", prefix '" << prefix << "'";
        // The common words are in no order: a walk goes on past a word
        // without the prefix.
        for (const std::string& prefix : Prefixes(b.contents.commonWords))
            EXPECT_EQ(Walk(h.db, VAQ_COMMON, prefix), WithPrefix(b.contents.commonWords, prefix))
                << "seed " << seed << ", prefix '" << prefix << "'";
    }
}

TEST(LibVaqdic, CommonWordsAreWalkedInTheirOwnOrder) {
    // The common list is deliberately unsorted, has a capital, and ends with a word that is itself
    // the prefix asked for below.
    ModelBuild build = ModelBuildDatabase("alpha\r\n", "zeta\r\nalpha\r\nZebra\r\nalps\r\nal\r\n");
    ASSERT_TRUE(build.ok);
    Handle h;
    ASSERT_EQ(vaq_open_memory(build.database.data(), build.database.size(), 0, &h.db, nullptr), VAQ_OK);
    EXPECT_EQ(Walk(h.db, VAQ_COMMON, ""), (std::vector<std::string>{"zeta", "alpha", "zebra", "alps", "al"}));
    // Folding the prefix must not reorder the result: "al" comes last here although it would sort
    // first.
    EXPECT_EQ(Walk(h.db, VAQ_COMMON, "AL"), (std::vector<std::string>{"alpha", "alps", "al"}));
    // "alpha" lies between the two matches, so a walk that stopped at the first word without the
    // prefix would lose "zebra".
    EXPECT_EQ(Walk(h.db, VAQ_COMMON, "ze"), (std::vector<std::string>{"zeta", "zebra"}));
    EXPECT_EQ(vaq_find_common(h.db, "ZEBRA", 5), 1);
    // A lookup needs the whole word; the beginning of a stored one is not enough.
    EXPECT_EQ(vaq_find_common(h.db, "zebr", 4), 0);
}

TEST(LibVaqdic, FindsWhatTheFileHoldsAndNothingElse) {
    Built b = Build(7, 5000);
    Handle h;
    ASSERT_EQ(vaq_open_memory(b.bytes.data(), b.bytes.size(), VAQ_OPEN_COPY, &h.db, nullptr), VAQ_OK);
    const std::set<std::string> lexicon(b.contents.lexiconWords.begin(), b.contents.lexiconWords.end());
    const std::set<std::string> common(b.contents.commonWords.begin(), b.contents.commonWords.end());
    std::vector<std::string> queries;
    // Each word is asked for as it stands, one byte short and one byte too long. A near miss may
    // happen to be a word too, so the expected answer comes from the sets and is not assumed to be
    // 0. A word of one byte also yields an empty query.
    for (const std::string& w : b.contents.lexiconWords) {
        queries.push_back(w);
        queries.push_back(w.substr(0, w.size() - 1));
        queries.push_back(w + "q");
    }
    for (const std::string& w : b.contents.commonWords) queries.push_back(w);
    for (const std::string& q : queries) {
        // The sets hold folded words, so the query is folded by the model before the count, while
        // the library gets it unfolded.
        EXPECT_EQ(vaq_find(h.db, q.data(), q.size()), lexicon.count(ModelFoldWord(q)) ? 1 : 0) << q;
        EXPECT_EQ(vaq_find_common(h.db, q.data(), q.size()), common.count(ModelFoldWord(q)) ? 1 : 0) << q;
        // The same words as UTF-8 text: what vaq_to_utf8 gives is found
        // again, unless the word holds a byte with no character.
        char utf8[3 * 40];
        // A Windows-1252 byte takes at most three bytes in UTF-8, and the output ends with a zero.
        // A query of 39 bytes needs at most 39 * 3 + 1 = 118 of the 120 bytes.
        const long n = vaq_to_utf8(q.data(), q.size(), utf8, sizeof utf8);
        if (n >= 0) {
            EXPECT_EQ(vaq_find_utf8(h.db, utf8, static_cast<size_t>(n)), lexicon.count(ModelFoldWord(q)) ? 1 : 0) << q;
            char back[40];
            // The way back must restore the very same bytes, capitals included: conversion does
            // not fold.
            EXPECT_EQ(vaq_from_utf8(utf8, static_cast<size_t>(n), back, sizeof back), static_cast<long>(q.size()));
            EXPECT_EQ(std::string(back, q.size()), q);
        } else {
            // A buffer that is too small gives VAQ_ERR_ARGUMENT, so this also shows that the
            // buffer was large enough.
            EXPECT_EQ(n, VAQ_ERR_FORMAT) << q;
        }
    }
}

TEST(LibVaqdic, TextIsConvertedAsTheDatabaseStoresIt) {
    // A hex escape takes in all hex digits that follow it. These strings work because the letter
    // after each escape, as the v after \xEF, is not one of a to f.
    ModelBuild build = ModelBuildDatabase("caf\xE9\r\nna\xEFve\r\n\x9Cuvre\r\n", "the\r\n");
    ASSERT_TRUE(build.ok);
    Handle h;
    ASSERT_EQ(vaq_open_memory(build.database.data(), build.database.size(), 0, &h.db, nullptr), VAQ_OK);
    // One UTF-8 query and the expected return of vaq_find_utf8. Text that is malformed or has no
    // Windows-1252 form counts as a word not found, 0, and not as an error. With two accents the
    // first joins the e and the second is left over, so nothing matches.
    struct Case {
        const char* name;
        std::string text;
        int found;
    } cases[] = {
        {"precomposed", "caf\xC3\xA9", 1},
        {"decomposed: e and U+0301", "cafe\xCC\x81", 1},
        {"capitals fold", "CAF\xC3\x89", 1},
        {"two marks compose only once", "cafe\xCC\x81\xCC\x81", 0},
        {"a letter Windows-1252 holds above 0xFF (oe)", "\xC5\x93uvre", 1},
        {"a character Windows-1252 lacks", "caf\xC4\x9B", 0},
        {"not UTF-8", "caf\xE9", 0},
        {"a cut sequence", "caf\xC3", 0},
        {"empty", "", 0},
        {"longer than any word", std::string(200, 'a'), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(vaq_find_utf8(h.db, c.text.data(), c.text.size()), c.found) << c.name;
    // The byte lookup folds accented capitals as well: 0xC9 is found as 0xE9.
    EXPECT_EQ(vaq_find(h.db, "Caf\xC9", 4), 1);
    // The given length is taken literally. A trailing space is part of the query and is not
    // trimmed.
    EXPECT_EQ(vaq_find(h.db, "caf\xE9 ", 5), 0);
    char out[8];
    // Six bytes go in and four come out: the e and the two-byte U+0301 become the single byte
    // 0xE9.
    EXPECT_EQ(vaq_from_utf8("cafe\xCC\x81", 6, out, sizeof out), 4);
    EXPECT_EQ(std::string(out, 4), "caf\xE9");
    // Where the lookup above answers 0 for this character, the conversion itself reports a format
    // error.
    EXPECT_EQ(vaq_from_utf8("caf\xC4\x9B", 5, out, sizeof out), VAQ_ERR_FORMAT);
    EXPECT_EQ(vaq_from_utf8("abcdef", 6, out, 3), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_to_utf8("\x81", 1, out, sizeof out), VAQ_ERR_FORMAT);
    EXPECT_EQ(vaq_to_utf8("\x80", 1, out, 3), VAQ_ERR_ARGUMENT);  // three bytes and the zero
    EXPECT_EQ(vaq_to_utf8("\x80", 1, out, 4), 3);
    // The string comparison relies on the terminating zero, which the returned length of 3 does
    // not count.
    EXPECT_STREQ(out, "\xE2\x82\xAC");
}

TEST(LibVaqdic, InfoCountsTheSections) {
    Built b = Build(5, 3000);
    Handle h;
    ASSERT_EQ(vaq_open_memory(b.bytes.data(), b.bytes.size(), 0, &h.db, nullptr), VAQ_OK);
    vaq_info info{};
    // The caller states the size of its struct before the call; vaq_get_info refuses a size it
    // does not accept.
    info.struct_size = sizeof info;
    ASSERT_EQ(vaq_get_info(h.db, &info), VAQ_OK);
    size_t longest = 0, longestCommon = 0;
    bool extended = false;
    for (const std::string& w : b.contents.lexiconWords) {
        longest = std::max(longest, w.size());
        for (unsigned char c : w) extended = extended || c > 0x7F;
    }
    for (const std::string& w : b.contents.commonWords) longestCommon = std::max(longestCommon, w.size());
    EXPECT_EQ(info.file_size, b.bytes.size());
    EXPECT_EQ(info.version, 5u);
    EXPECT_EQ(info.words, b.contents.lexiconWords.size());
    EXPECT_EQ(info.common_words, b.contents.commonWords.size());
    EXPECT_EQ(info.index_keys, b.contents.field[kNidxwds]);
    EXPECT_EQ(info.longest_word, longest);
    EXPECT_EQ(info.longest_common_word, longestCommon);
    // The low bit of the flags field in the header is the reference. Both sides are reduced to
    // true or false, so the exact nonzero value of info.extended does not matter.
    EXPECT_EQ(info.extended != 0, (b.contents.field[kFlags] & 1) != 0);
    info.struct_size = offsetof(vaq_info, extended);  // a struct without the last field
    EXPECT_EQ(vaq_get_info(h.db, &info), VAQ_ERR_ARGUMENT);

    // Lengths that tell the sections apart, and no byte above 0x7F.
    ModelBuild small = ModelBuildDatabase("a\r\nabcdefgh\r\nbe\r\n", "xy\r\nabc\r\n");
    ASSERT_TRUE(small.ok);
    Handle s;
    ASSERT_EQ(vaq_open_memory(small.database.data(), small.database.size(), 0, &s.db, nullptr), VAQ_OK);
    // Has to be set again, because the refused call above left the shortened size in the struct.
    info.struct_size = sizeof info;
    ASSERT_EQ(vaq_get_info(s.db, &info), VAQ_OK);
    EXPECT_EQ(info.words, 3u);
    EXPECT_EQ(info.common_words, 2u);
    EXPECT_EQ(info.longest_word, 8u);
    EXPECT_EQ(info.longest_common_word, 3u);
    EXPECT_EQ(info.extended, 0);
    EXPECT_EQ(info.file_size, small.database.size());
}

struct Problem {
    uint64_t offset;
    std::string message;
};

// The callback for vaq_check. The context is the vector that the caller passed along, and the
// message is copied into a string so that it can be read after the check has ended.
void KeepProblem(void* context, uint64_t offset, const char* message) {
    static_cast<std::vector<Problem>*>(context)->push_back({offset, message});
}

TEST(LibVaqdic, DamageIsFoundAndRefused) {
    Built b = Build(9, 4000);
    // A capital in the middle of the lexicon: the word is no longer stored
    // folded, and sorts out of place.
    std::string damaged = b.bytes;
    const uint64_t lexofst = b.contents.field[kLexofst];
    const uint64_t at = lexofst + b.contents.field[kLexlen] / 2;
    // An entry is a length byte followed by that many word bytes, so its start can be reached only
    // by stepping from the front. The loop stops at the entry that covers the middle. With an
    // entry at 100 of length 3 the next one starts at 104: a middle of 102 stays at 100, and 104
    // moves on.
    uint64_t entry = lexofst;
    while (entry + 1 + static_cast<unsigned char>(damaged[entry]) <= at)
        entry += 1 + static_cast<unsigned char>(damaged[entry]);
    // Changes the first letter and not the length byte, so the entries that follow still start
    // where they did.
    damaged[entry + 1] = 'A';

    vaq_error error;
    Handle plain;
    // An open without VAQ_OPEN_CHECK accepts this file, which lets the check and the walk be tried
    // on the damage itself.
    ASSERT_EQ(vaq_open_memory(damaged.data(), damaged.size(), 0, &plain.db, &error), VAQ_OK);
    std::vector<Problem> problems;
    const long count = vaq_check(plain.db, KeepProblem, &problems);
    ASSERT_GT(count, 0);
    // The returned count and the number of callback calls must agree. Below, a null callback must
    // give the same count.
    ASSERT_EQ(problems.size(), static_cast<size_t>(count));
    EXPECT_EQ(problems[0].offset, entry + 1);  // the capital's own byte
    for (const Problem& p : problems) EXPECT_EQ(p.message.find('\n'), std::string::npos);
    EXPECT_EQ(vaq_check(plain.db, nullptr, nullptr), count);
    // The walk stops at the damaged entry and says so, and stays stopped.
    int last = 0;
    std::vector<std::string> words = Walk(plain.db, VAQ_LEXICON, "", &last);
    EXPECT_EQ(last, VAQ_ERR_FORMAT);
    EXPECT_LT(words.size(), b.contents.lexiconWords.size());

    Handle checked;
    // The same bytes are refused once the check is asked for. The error carries the offset of the
    // first problem, the one vaq_check reported first above.
    EXPECT_EQ(vaq_open_memory(damaged.data(), damaged.size(), VAQ_OPEN_CHECK, &checked.db, &error), VAQ_ERR_FORMAT);
    EXPECT_EQ(checked.db, nullptr);
    EXPECT_EQ(error.code, VAQ_ERR_FORMAT);
    EXPECT_EQ(error.offset, entry + 1);
    EXPECT_NE(std::string(error.message).find("offset " + std::to_string(entry + 1) + ": lexicon word not folded"),
              std::string::npos)
        << error.message;

    Handle sound;
    EXPECT_EQ(vaq_open_memory(b.bytes.data(), b.bytes.size(), VAQ_OPEN_CHECK, &sound.db, &error), VAQ_OK);
    // The vector still holds the problems of the damaged file, so it is the returned count that
    // shows the file is sound.
    EXPECT_EQ(vaq_check(sound.db, KeepProblem, &problems), 0);
}

TEST(LibVaqdic, ErrorsSayWhatFailed) {
    TempDir temp;
    const std::string dir = temp.path();
    Built b = Build(4, 100);
    const std::string good = dir + "/VAQDIC.DIC";
    WriteFile(good, b.bytes);
    WriteFile(dir + "/empty", "");
    WriteFile(dir + "/text", "not a database at all, though long enough for a header\n");
    std::string wrongHeader = b.bytes;
    // A single wrong byte: the file keeps its full size, so the refusal comes from the header
    // value and not from the length.
    wrongHeader[24] = 7;  // indswd
    WriteFile(dir + "/header", wrongHeader);
    // The header is left whole while the end is missing, so the sizes it gives no longer match the
    // file.
    std::string cut = b.bytes.substr(0, b.bytes.size() - 100);
    WriteFile(dir + "/cut", cut);

    // What one refused open must report. osError is the errno value for a failed system call and 0
    // for the other errors; says is a part of the message and not the whole text.
    struct Case {
        const char* name;
        std::string path;
        unsigned flags;
        int code;
        unsigned long osError;
        const char* says;
    } cases[] = {
        {"no such file", dir + "/absent", 0, VAQ_ERR_OS, ENOENT, "absent: cannot open: "},
        {"no such file, copied", dir + "/absent", VAQ_OPEN_COPY, VAQ_ERR_OS, ENOENT, "cannot open"},
        {"a directory", dir, VAQ_OPEN_COPY, VAQ_ERR_OS, EISDIR, "cannot open: "},
        {"empty", dir + "/empty", 0, VAQ_ERR_FORMAT, 0, "too short for a header"},
        {"text", dir + "/text", 0, VAQ_ERR_FORMAT, 0, "not a version 5 database"},
        {"a wrong constant in the header", dir + "/header", VAQ_OPEN_COPY, VAQ_ERR_FORMAT, 0, "damaged header"},
        {"cut short", dir + "/cut", 0, VAQ_ERR_FORMAT, 0, "does not fit the file"},
        {"an unknown flag", good, 0x10, VAQ_ERR_ARGUMENT, 0, "unknown flags"},
    };
    for (const Case& c : cases) {
        vaq_db* db = reinterpret_cast<vaq_db*>(&b);  // must be set to NULL
        // Left without values on purpose, so the checks below show that the failing call fills in
        // the code, the system error and the message.
        vaq_error error;
        EXPECT_EQ(vaq_open(c.path.c_str(), c.flags, &db, &error), c.code) << c.name;
        EXPECT_EQ(db, nullptr) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.os_error, c.osError) << c.name;
        EXPECT_NE(std::string(error.message).find(c.says), std::string::npos) << c.name << ": " << error.message;
        EXPECT_EQ(vaq_open(c.path.c_str(), c.flags, &db, nullptr), c.code) << c.name << ", no error struct";
    }
    Handle h;
    ASSERT_EQ(vaq_open(good.c_str(), 0, &h.db, nullptr), VAQ_OK);
    const char* word;
    size_t length;
    vaq_cursor cursor;
    vaq_info info{};
    // A second pointer is passed, so that h.db keeps the open database for the calls below and for
    // the close at the end.
    vaq_db* refused = h.db;  // a refused open sets the handle to NULL
    EXPECT_EQ(vaq_open(nullptr, 0, &refused, nullptr), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(vaq_open(good.c_str(), 0, nullptr, nullptr), VAQ_ERR_ARGUMENT);
    refused = h.db;
    EXPECT_EQ(vaq_open_memory(nullptr, 10, 0, &refused, nullptr), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(vaq_find(nullptr, "a", 1), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_find(h.db, nullptr, 1), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_find_utf8(h.db, nullptr, 1), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_find_common(nullptr, "a", 1), VAQ_ERR_ARGUMENT);
    // 2 is neither of the two sections.
    EXPECT_EQ(vaq_cursor_init(h.db, 2, "", 0, &cursor), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_cursor_init(h.db, VAQ_LEXICON, nullptr, 3, &cursor), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_cursor_init(nullptr, VAQ_LEXICON, "", 0, &cursor), VAQ_ERR_ARGUMENT);
    // A null prefix is allowed when its length is 0 and then means no prefix. With the length 3
    // above it is refused.
    ASSERT_EQ(vaq_cursor_init(h.db, VAQ_LEXICON, nullptr, 0, &cursor), VAQ_OK);
    // The refused call must leave the cursor usable: the next call still delivers a word.
    EXPECT_EQ(vaq_cursor_next(&cursor, nullptr, &length), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_cursor_next(&cursor, &word, &length), 1);
    std::memset(&cursor, 0, sizeof cursor);
    EXPECT_EQ(vaq_cursor_next(&cursor, &word, &length), VAQ_ERR_ARGUMENT) << "a cursor never started";
    EXPECT_EQ(vaq_get_info(h.db, nullptr), VAQ_ERR_ARGUMENT);
    EXPECT_EQ(vaq_get_info(h.db, &info), VAQ_ERR_ARGUMENT) << "struct_size 0";
    EXPECT_EQ(vaq_check(nullptr, nullptr, nullptr), VAQ_ERR_ARGUMENT);
    // -99 is no code of the library, yet a text must come back for it too. The list type is
    // written out so that the values need not share one type.
    for (int code : std::initializer_list<int>{VAQ_OK, VAQ_ERR_OS, VAQ_ERR_FORMAT, VAQ_ERR_ARGUMENT, VAQ_ERR_MEMORY, -99})
        EXPECT_NE(vaq_strerror(code), nullptr);
    EXPECT_STREQ(vaq_version(), (std::to_string(VAQDIC_VERSION_MAJOR) + "." + std::to_string(VAQDIC_VERSION_MINOR) +
                                 "." + std::to_string(VAQDIC_VERSION_PATCH))
                                    .c_str());
    vaq_close(nullptr);
}

// What every thread computes: the answers to all the queries, every prefix
// walk, the info and the check.
std::string Answers(const vaq_db* db, const std::vector<std::string>& queries) {
    std::string out;
    for (const std::string& q : queries) {
        // One character for each answer: '0' for absent, '1' for found, and something below '0'
        // for an error code. Three characters for each query keep the results of different threads
        // lined up for comparison.
        out += static_cast<char>('0' + vaq_find(db, q.data(), q.size()));
        out += static_cast<char>('0' + vaq_find_utf8(db, q.data(), q.size()));
        out += static_cast<char>('0' + vaq_find_common(db, q.data(), q.size()));
    }
    // Walks for a sample of the queries, by their first two bytes, so that cursors run in one
    // thread while others look up words.
    for (size_t i = 0; i < queries.size(); i += 97)
        for (const std::string& w : Walk(db, VAQ_LEXICON, queries[i].substr(0, 2))) out += w + "\n";
    vaq_info info{};
    info.struct_size = sizeof info;
    vaq_get_info(db, &info);
    // The check runs with no callback, so the threads share no list of problems.
    out += std::to_string(info.words) + " " + std::to_string(vaq_check(db, nullptr, nullptr));
    return out;
}

TEST(LibVaqdic, EightThreadsOnOneHandleGiveTheAnswersOfOne) {
    Built b = Build(11, 20000);
    std::vector<std::string> queries;
    // A third of the words, each also with an e added. Most of the time is meant for the threads,
    // not for building queries, and both hits and likely misses are covered.
    for (size_t i = 0; i < b.contents.lexiconWords.size(); i += 3) {
        queries.push_back(b.contents.lexiconWords[i]);
        queries.push_back(b.contents.lexiconWords[i] + "e");
    }
    for (const std::string& mapped : {std::string("copy"), std::string("map")}) {
        TempDir temp;
        const std::string dir = temp.path();
        WriteFile(dir + "/VAQDIC.DIC", b.bytes);
        // Declared after the directory, so the database is closed before the directory object is
        // destroyed.
        Handle h;
        ASSERT_EQ(vaq_open((dir + "/VAQDIC.DIC").c_str(), mapped == "copy" ? VAQ_OPEN_COPY : 0, &h.db, nullptr),
                  VAQ_OK);
        // The first call to each part in the threads at once: nothing may
        // be set up by the first caller unguarded.
        std::vector<std::string> got(8);
        // The results have their full size before a thread starts, and each thread writes its own
        // element, so no lock is needed. The index is captured by value because the loop goes on
        // changing it; the rest is captured by reference and outlives the joins.
        std::vector<std::thread> threads;
        for (size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] { got[t] = Answers(h.db, queries); });
        for (std::thread& t : threads) t.join();
        // Computed after the threads have ended. Done earlier, it would make this thread the first
        // user of the handle and hide a faulty first-time setup.
        const std::string one = Answers(h.db, queries);
        // EXPECT_TRUE on a comparison keeps a failure from printing both of the very long strings.
        for (size_t t = 0; t < got.size(); ++t) EXPECT_TRUE(got[t] == one) << mapped << ": thread " << t;
        }
}

// Compares the handler and its flags. The signal mask is not looked at.
bool SameDisposition(const struct sigaction& a, const struct sigaction& b) {
    return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

TEST(LibVaqdic, LeavesSignalsAloneAndACopyOutlivesACut) {
    Built b = Build(12, 8000);
    TempDir temp;
    const std::string path = temp / "VAQDIC.DIC";
    WriteFile(path, b.bytes);
    struct sigaction busBefore, segvBefore, busAfter, segvAfter;
    // A null new action makes sigaction report the current one without changing it. This has to
    // come before the first open.
    sigaction(SIGBUS, nullptr, &busBefore);
    sigaction(SIGSEGV, nullptr, &segvBefore);
    Handle mapped, copied;
    ASSERT_EQ(vaq_open(path.c_str(), VAQ_OPEN_CHECK, &mapped.db, nullptr), VAQ_OK);
    ASSERT_EQ(vaq_open(path.c_str(), VAQ_OPEN_COPY, &copied.db, nullptr), VAQ_OK);
    const std::string& word = b.contents.lexiconWords[b.contents.lexiconWords.size() / 2];
    EXPECT_EQ(vaq_find(mapped.db, word.data(), word.size()), 1);
    EXPECT_EQ(vaq_check(mapped.db, nullptr, nullptr), 0);
    // Read while both databases are open and after a lookup and a check, so a handler installed by
    // any of those calls would show.
    sigaction(SIGBUS, nullptr, &busAfter);
    sigaction(SIGSEGV, nullptr, &segvAfter);
    EXPECT_TRUE(SameDisposition(busBefore, busAfter));
    EXPECT_TRUE(SameDisposition(segvBefore, segvAfter));
    // Another program cuts the file to nothing: the copy still answers.
    vaq_close(mapped.db);
    // Without this the destructor of the Handle would close the same database a second time.
    mapped.db = nullptr;
    // The mapped handle has to be gone by now: touching a mapped page that lies past the end of
    // its file raises SIGBUS.
    ASSERT_EQ(truncate(path.c_str(), 0), 0);
    EXPECT_EQ(vaq_find(copied.db, word.data(), word.size()), 1);
    EXPECT_EQ(Walk(copied.db, VAQ_LEXICON, ""), b.contents.lexiconWords);
    EXPECT_EQ(vaq_check(copied.db, nullptr, nullptr), 0);
}

// Every input of the reader's fuzz corpus, and each of its bytes changed,
// opened both ways: a code or a sound answer, never a fault (the sanitizer
// builds run this), and a checked open exactly when the file is sound.
TEST(LibVaqdic, AnyBytesGetACodeOrASoundAnswer) {
    std::vector<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(VAQ_READER_CORPUS))
        inputs.push_back(ReadFile(entry.path().string()));
    // An empty corpus would let the rest of the test pass without trying anything.
    ASSERT_FALSE(inputs.empty());
    // Fixed before the loop, which appends to the same vector. A bound that grew along would
    // change the changed inputs again and never end.
    const size_t seeds = inputs.size();
    for (size_t i = 0; i < seeds; ++i)
        for (size_t at = 0; at < inputs[i].size() && at < 400; ++at) {
            // A copy and not a reference, because push_back may move the strings of the vector.
            std::string changed = inputs[i];
            // Neither mask is zero, so the byte is sure to differ. At an odd position 0x00 becomes
            // 0x41, at an even one 0x9F.
            changed[at] = static_cast<char>(static_cast<unsigned char>(changed[at]) ^ (at % 2 ? 0x41 : 0x9F));
            inputs.push_back(changed);
            // The first bytes of the input up to this position, starting with an empty one at
            // position 0.
            inputs.push_back(inputs[i].substr(0, at));
        }
    for (const std::string& bytes : inputs) {
        // The test-side reader decides what is sound, independently of the library.
        const bool sound = ReadDatabase(bytes).problems.empty();
        Handle checked, plain;
        const int checkedStatus = vaq_open_memory(bytes.data(), bytes.size(), VAQ_OPEN_CHECK, &checked.db, nullptr);
        ASSERT_EQ(checkedStatus == VAQ_OK, sound) << "size " << bytes.size();
        // An open without the check may let damage through, but it must not refuse a sound file.
        if (vaq_open_memory(bytes.data(), bytes.size(), 0, &plain.db, nullptr) != VAQ_OK) {
            ASSERT_FALSE(sound);
            continue;
        }
        EXPECT_EQ(vaq_check(plain.db, nullptr, nullptr) == 0, sound);
        for (const char* q : {"a", "the", "zebra", "\xE9t\xE9", "ab"}) {
            // The answers are not compared, since damaged bytes have no right answer. The calls
            // just have to return.
            vaq_find(plain.db, q, std::strlen(q));
            vaq_find_common(plain.db, q, std::strlen(q));
        }
        for (int section : {VAQ_LEXICON, VAQ_COMMON})
            for (const char* prefix : {"", "a", "th", "zzzzzzz"}) {
                // Walk never stores 1, so this start value would fail the check below if no status
                // were written.
                int last = 1;
                Walk(plain.db, section, prefix, &last);
                EXPECT_TRUE(last == 0 || last == VAQ_ERR_FORMAT);
                if (sound) {
                    EXPECT_EQ(last, 0);
                }
            }
        vaq_info info{};
        info.struct_size = sizeof info;
        const int infoStatus = vaq_get_info(plain.db, &info);
        EXPECT_TRUE(infoStatus == VAQ_OK || infoStatus == VAQ_ERR_FORMAT);
        if (sound) {
            EXPECT_EQ(infoStatus, VAQ_OK);
        }
    }
}

}  // namespace
