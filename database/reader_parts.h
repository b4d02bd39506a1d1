// What the reader's files share, inside the reader only: the bounds test
// of every read, the header's fields, a word's index key, the lexicon's
// order with its 8-byte fast path, the judgement of a stored word's bytes
// (16 at a time in entry_bytes.h), the lookup of the next entry in file
// order, the block a walk can start in, the split of a walk over threads,
// and the state of a check.
//
// The reader's files: reader_open.cpp (opening a file and its layout),
// entries.cpp (the entries of a section and their summary), lookup.cpp
// (finding a word), check.cpp (the check, step by step) and
// check_threads.cpp (the parts of the check that run on several threads:
// the lexicon walked in runs of blocks, and every word looked up again).
//
// The words used here: the one walk is the walk of the lexicon that
// reports every problem, in the file's order; a run is a stretch of blocks
// walked on its own thread, which reports nothing and sends any doubt to
// the one walk; the refind is every lexicon word looked up again as a
// reader would, to see that it is found at its own entry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "database/entry_bytes.h"
#include "database/reader.h"
#include "database/word_rules.h"

// Every read of the file goes through this test first.  Written with
// subtraction, so that no sum of two values from the file can wrap.
inline bool Inside(DbBytes bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size && length <= bytes.size - offset;
}

inline uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The header's fields from its 48 bytes, little-endian.
DbHeader DecodeHeader(const unsigned char* p);

// An index key as a number whose order is the keys' byte order.
inline uint64_t KeyValue(const unsigned char* p) {
    uint32_t high;
    uint16_t low;
    std::memcpy(&high, p, sizeof high);
    std::memcpy(&low, p + 4, sizeof low);
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<uint64_t>(__builtin_bswap32(high)) << 16 | __builtin_bswap16(low);
#else
    return static_cast<uint64_t>(p[0]) << 40 | static_cast<uint64_t>(p[1]) << 32 | static_cast<uint64_t>(p[2]) << 24 |
           static_cast<uint64_t>(p[3]) << 16 | static_cast<uint64_t>(p[4]) << 8 | p[5];
#endif
}


// Plain unsigned byte order, a prefix first: the order of the lexicon.
inline int Compare(const unsigned char* a, uint32_t alen, const unsigned char* b, uint32_t blen) {
    int c = std::memcmp(a, b, alen < blen ? alen : blen);
    if (c != 0) return c;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// The offset of the first entry that begins in lexicon block n, or of the
// closing byte: the first byte below 0x20 from the block's start on, since a
// length byte is always below 0x20 and a word byte always above.  The tail
// of an entry begun in the block before is at most 31 bytes, so a block with
// no such byte within 32 bytes is damaged.  False when there is none.
bool FirstInBlock(DbBytes bytes, const DbLayout& layout, uint64_t block, uint64_t* at);

inline uint64_t LoadBigEndian64(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(v);
#else
    v = (v & 0x00000000FFFFFFFFull) << 32 | (v & 0xFFFFFFFF00000000ull) >> 32;
    v = (v & 0x0000FFFF0000FFFFull) << 16 | (v & 0xFFFF0000FFFF0000ull) >> 16;
    return (v & 0x00FF00FF00FF00FFull) << 8 | (v & 0xFF00FF00FF00FF00ull) >> 8;
#endif
}

// A word's first 8 bytes as a big-endian number, for a word of length n
// read 8 bytes wide: kPrefixMask[n] clears the bytes after the word.
struct PrefixMasks {
    uint64_t of[kDbMaxWordLength + 1];
    PrefixMasks() {
        for (uint32_t n = 0; n <= kDbMaxWordLength; ++n) of[n] = n >= 8 ? ~uint64_t{0} : n == 0 ? 0 : ~uint64_t{0} << (8 * (8 - n));
    }
};

inline const PrefixMasks kPrefixMask;

// A word's first 8 bytes as a big-endian number, zero after the word: the
// lexicon's order on that number is its order on those bytes.  The 8-byte
// load is for a word at offset `at` of a file that has 8 bytes there
// (HasWideLoad).
inline uint64_t WordPrefix(const unsigned char* word, uint32_t length) {
    return LoadBigEndian64(word) & kPrefixMask.of[length];
}
inline bool HasWideLoad(DbBytes bytes, uint64_t wordAt) { return bytes.size >= 8 && wordAt <= bytes.size - 8; }

// Two entries in the lexicon's order; most differ in their first 8 bytes,
// which one load each compares where the file has 8 bytes there.
inline int CompareEntries(DbBytes bytes, const DbEntry& a, const DbEntry& b) {
    if (HasWideLoad(bytes, a.offset + 1) && HasWideLoad(bytes, b.offset + 1)) {
        uint64_t va = WordPrefix(a.word, a.length);
        uint64_t vb = WordPrefix(b.word, b.length);
        if (va != vb) return va < vb ? -1 : 1;
    }
    return Compare(a.word, a.length, b.word, b.length);
}

// What a byte is in a word, as bits, so that a word is judged by OR-ing
// the classes of its bytes.
constexpr uint8_t kNoWordByte = 1, kUpperCase = 2, kExtended = 4;

struct ByteClasses {
    uint8_t of[256];
    ByteClasses() {
        for (unsigned b = 0; b < 256; ++b) {
            auto c = static_cast<unsigned char>(b);
            of[b] = static_cast<uint8_t>((c <= 0x20 ? kNoWordByte : 0) | (c > 0x20 && FoldChar(c) != c ? kUpperCase : 0) |
                                         (c > 0x7F ? kExtended : 0));
        }
    }
};

inline const ByteClasses kClasses;

// The classes of a word's bytes, OR-ed; a stored word has neither
// kNoWordByte nor kUpperCase.
inline uint8_t WordClasses(const unsigned char* word, uint32_t length) {
    uint8_t classes = 0;
    for (uint32_t i = 0; i < length; ++i) classes |= kClasses.of[word[i]];
    return classes;
}

// WordClasses of an entry's word, 32 bytes at a time where the file has 32
// bytes from its first byte on.
inline uint8_t EntryClasses(DbBytes bytes, const DbEntry& e) {
#if defined(__SSE2__) || defined(_M_X64)
    using namespace entry_bytes;
    const uint64_t at = e.offset + 1;
    if (bytes.size >= 32 && at <= bytes.size - 32) {
        const uint32_t inWord = e.length >= 32 ? ~0u : (1u << e.length) - 1;
        const __m128i lo = Load(e.word), hi = Load(e.word + 16);
        const uint32_t high = static_cast<uint32_t>(_mm_movemask_epi8(lo)) |
                              static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
        // Most words hold no byte of the rows where the capitals are, nor
        // one below 0x20: then none FoldChar changes.  The others are
        // judged byte class by byte class.
        auto doubtful = [](__m128i v) {
            return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(
                Doubtful(v), _mm_cmplt_epi8(TopFlipped(v), _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80))))));
        };
        if (((doubtful(lo) | doubtful(hi) << 16) & inWord) == 0 ||
            ((NoWordMask(e.word) | NoWordMask(e.word + 16) << 16) & inWord) == 0)
            return (high & inWord) != 0 ? kExtended : 0;
    }
#else
    (void)bytes;
#endif
    return WordClasses(e.word, e.length);
}

// The index key of a word from its prefix (WordPrefix): the first six
// bytes, blank-padded, as KeyValue gives it.
inline uint64_t KeyOfPrefix(uint64_t prefix, uint32_t length) {
    return prefix >> 16 | (length < kDbIndexKeyLength ? uint64_t{0x202020202020} >> (8 * length) : 0);
}

// DbFindEntryInFileOrder of an entry whose EntryClasses are known, in all
// its steps.
bool FindEntryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const DbEntry& entry,
                          uint8_t classes, uint64_t* offset);

// Whether a word (its prefix, bytes and length) sorts after the last word
// found.  (Query words hold no byte at or below 0x20, so their zero-padded
// prefixes order them as their bytes do.)
inline bool AfterLastFound(DbBytes bytes, const DbInFileOrder& s, uint64_t prefix, const unsigned char* word,
                           uint32_t length) {
    return s.prefix != prefix ? s.prefix < prefix : Compare(bytes.data + s.at + 1, s.length, word, length) < 0;
}

// Whether the lookup of a word that sorts after the last one found, with
// this key, stays where that one was found: in the block chosen for lo,
// this key lying from its key up to below block lo's.  Then steps 1 to 3
// give what they gave it (lo stays where it was, no block's key equals
// this one, and the block chosen for lo is the one), and the scan goes on
// after it.
inline bool StaysInChosenBlock(DbBytes bytes, const DbInFileOrder& s, uint64_t key, uint64_t prefix,
                               const unsigned char* word, uint32_t length) {
    return s.scanned && s.inChosen && s.key <= key && key < s.loKey && AfterLastFound(bytes, s, prefix, word, length);
}

// What the next lookup in file order keeps of a word found at `at`.
inline void NoteFound(DbInFileOrder* s, uint64_t at, uint32_t length, uint64_t prefix) {
    s->scanned = true;
    s->at = at;
    s->length = length;
    s->prefix = prefix;
    s->resume = at + 1 + length;
}

// The same as FindEntryInFileOrder, for a walk that looks up every entry in
// the file's order.  Most often the entry is the one the scan of the last
// lookup went on to and the lookup stays in the block chosen for the last
// word (StaysInChosenBlock): then step 4, resumed at this entry, finds the
// word at once, as the bytes it compares are the query's own.  The lookup
// is that, in place.
inline bool FindNextEntryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const DbEntry& e,
                                     uint8_t classes, uint64_t* offset) {
    DbInFileOrder& s = *state;
    const uint64_t at = e.offset + 1;
    const uint64_t end = layout.lexEnd < bytes.size ? layout.lexEnd : bytes.size;
    // The entry as the scan would read it there: framed inside the lexicon
    // and the block, its word in place, with 32 bytes from it on.
    if (e.offset == s.resume && bytes.size >= 32 && at <= bytes.size - 32 && e.word == bytes.data + at &&
        e.length == bytes.data[e.offset] && e.length - 1u < kDbMaxWordLength && e.offset < end &&
        e.length <= end - at && e.offset < layout.lexBegin + (s.chosenBlock + 1) * kDbBlockLength &&
        (classes & (kNoWordByte | kUpperCase)) == 0) {
        const uint64_t prefix = WordPrefix(e.word, e.length), key = KeyOfPrefix(prefix, e.length);
        if (StaysInChosenBlock(bytes, s, key, prefix, e.word, e.length)) {
            s.key = key;
            NoteFound(&s, e.offset, e.length, prefix);
            if (offset) *offset = e.offset;
            return true;
        }
    }
    return FindEntryInFileOrder(bytes, layout, state, e, classes, offset);
}

// How many threads a walk of `blocks` lexicon blocks takes, at most cap:
// below some 2000 blocks (1 MB) each, a thread costs more than it saves.
unsigned ThreadsForBlocks(uint64_t blocks, unsigned cap);

// The first block of part t of n parts of `blocks` blocks; part t ends where
// part t + 1 begins.
inline uint64_t PartStart(uint64_t blocks, size_t t, size_t n) { return blocks * t / n; }

std::string Number(uint64_t n);
std::string ByteHex(unsigned char b);
std::string Quoted(const unsigned char* bytes, uint64_t n);

// The state of one check run.
struct Checker {
    DbBytes bytes;
    DbProblemSink sink;
    void* context;
    uint64_t count = 0;

    void Report(DbProblemKind kind, uint64_t offset, std::string what, std::string found, std::string expected) {
        ++count;
        DbProblem problem{kind, offset, std::move(what), std::move(found), std::move(expected)};
        if (sink) sink(problem, context);
    }
};

struct SectionWalk {
    bool complete = false;  // reached a closing byte where it belongs
    bool extended = false;
    uint32_t longest = 0;
    uint64_t blocksWithStart = 0;  // lexicon only
    DbSectionSummary summary;
};

// The lexicon walked in runs of blocks on a few threads (check_threads.cpp).
// True, with *walk as the one walk would leave it, when every run is sound
// and each begins where the one before it ended, with a word that sorts
// after that run's last; false when anything is in doubt.  The runs make
// the lookups of refind too, where it has a layout, sound or not.
struct Refind;
bool WalkLexiconInRuns(DbBytes bytes, const DbHeader& h, Refind* refind, SectionWalk* walk);

// The lookups of every lexicon word that begins in blocks [firstBlock,
// endBlock): the offsets of the words not found at their own entry.  Only
// the first kMaxMisses are kept; a sound file has none.
struct RefindPart {
    uint64_t firstBlock = 0, endBlock = 0;
    std::vector<uint64_t> misses;
    uint64_t missCount = 0;
};

constexpr size_t kMaxMisses = 1000;

// Every lexicon word looked up again, each taken in the file's order.  For
// a large lexicon the walk in runs makes the lookups of its runs as it
// walks them; else FinishRefind makes them, on as many threads.  A lookup
// reads nothing outside the file whatever the file holds, and its answers
// count only when the rest of the check has passed.
struct Refind {
    DbLayout layout;
    bool usable = false;
    bool taken = false;  // parts holds the lookups of every word
    std::vector<RefindPart> parts;
};

// The layout and the samples of the index for the lookups.
void PrepareRefind(DbBytes bytes, Refind* r);
// Makes the lookups the walk did not take, and reports the words not found,
// only on a file that passed everything else.
void FinishRefind(Checker* c, DbBytes bytes, Refind* r);

// The threads of each step of a check, at most: past these the memory, not
// the processors, sets the pace.
constexpr unsigned kMaxCheckThreads = 12;

