// Finding a word: the index's samples, then the index, then one block.
#include "database/reader_parts.h"

#include <bit>

namespace {

// A query, folded, with what every comparison against it needs.
struct Query {
    unsigned char word[kDbMaxWordLength + 8] = {};  // zero after the word
    // The query's bytes: word, or an entry's word in the file itself.
    const unsigned char* bytes = word;
    uint32_t length = 0;
    uint64_t key = 0;      // its index key as KeyValue gives it
    uint64_t prefix = 0;   // its first 8 bytes, big-endian, zero-padded

    Query() = default;
    Query(const Query&) = delete;  // bytes may point into the query itself
    Query& operator=(const Query&) = delete;
};

// False when no stored word can equal the query: empty, too long, or
// holding a byte that is no word byte once folded.  The key and the prefix
// are built in registers as the bytes are folded.
bool MakeQuery(const unsigned char* query, uint32_t length, Query* q) {
    if (length == 0 || length > kDbMaxWordLength) return false;
    uint64_t prefix = 0;
    for (uint32_t i = 0; i < length; ++i) {
        unsigned char b = FoldChar(query[i]);
        if (b <= 0x20) return false;
        q->word[i] = b;
        if (i < 8) prefix |= static_cast<uint64_t>(b) << (56 - 8 * i);
    }
    q->bytes = q->word;
    q->length = length;
    q->prefix = prefix;
    q->key = KeyOfPrefix(prefix, length);
    return true;
}

// The query of a lexicon entry, as MakeQuery makes it from the entry's
// bytes; where the file has 32 bytes from the word on and the word needs
// no folding (as in a sound file; classes are its EntryClasses), the
// entry's bytes themselves, read in place.
bool MakeEntryQuery(DbBytes bytes, const DbEntry& e, uint8_t classes, Query* q) {
    const uint64_t at = e.offset + 1;
    if (bytes.size < 32 || at > bytes.size - 32 || (classes & (kNoWordByte | kUpperCase)) != 0)
        return MakeQuery(e.word, e.length, q);
    q->bytes = e.word;
    q->length = e.length;
    q->prefix = WordPrefix(e.word, e.length);
    q->key = KeyOfPrefix(q->prefix, e.length);
    return true;
}

// Compare of an entry with the query, in the lexicon's order.  Most
// entries differ from the query within their first 8 bytes, which one
// 8-byte load compares at once where the file has 8 bytes there.
inline int CompareToQuery(DbBytes bytes, const DbEntry& e, const Query& q) {
    if (HasWideLoad(bytes, e.offset + 1)) {
        uint64_t v = WordPrefix(e.word, e.length);
        if (v != q.prefix) return v < q.prefix ? -1 : 1;
        if (e.length <= 8 && q.length <= 8) return e.length < q.length ? -1 : e.length > q.length ? 1 : 0;
    }
    return Compare(e.word, e.length, q.bytes, q.length);
}


// One lookup in its steps, which DbFindWords runs for many queries side by
// side so that their reads from memory overlap.  Each step sets what the
// next reads, so a lookup costs no clearing of what it sets anyway.
struct Lookup {
    Query q;
    uint64_t base, n;    // the stretch of the index that holds the lower bound
    uint64_t lo, upper;  // the keys below the query's, and those up to it
    uint64_t block, first;
};

void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// How many of the n values from base on are below key: on sorted values the
// lower bound of key among them.  Without branches on the values, so that
// their loads go out together and no comparison is mispredicted.
template <typename ValueAt>
uint64_t CountBelow(ValueAt valueAt, uint64_t base, uint64_t n, uint64_t key) {
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i) count += valueAt(base + i) < key ? 1 : 0;
    return count;
}

// The lower bound of key among n sorted values by halving, the steps
// without branches on the values.  On values out of order, still some
// number from 0 to n.
template <typename ValueAt>
uint64_t LowerBound(ValueAt valueAt, uint64_t n, uint64_t key) {
    if (n == 0) return 0;
    uint64_t base = 0;
    while (n > 1) {
        uint64_t half = n / 2;
        base = valueAt(base + half) < key ? base + half : base;
        n -= half;
    }
    return base + (valueAt(base) < key ? 1 : 0);
}

// The lower bound of key among count values, given the lower bound s among
// every kDbKeySampleStep-th of them: the values before step * (s - 1) are
// below key and those from step * s on are not, which leaves one stretch.
void Narrow(uint64_t s, uint64_t count, uint64_t* base, uint64_t* n) {
    if (s == 0) {
        *base = 0;
        *n = 0;
        return;
    }
    *base = (s - 1) * kDbKeySampleStep;
    *n = count - *base < kDbKeySampleStep ? count - *base : kDbKeySampleStep;
}

// The stretch of the index in which the query's key's lower bound lies,
// from the two samples when there are: a search of the top sample, which
// stays in the processor's nearest cache, then one stretch of the sample
// and one of the index.
void NarrowBySamples(const DbLayout& layout, Lookup* l) {
    l->base = 0;
    l->n = layout.keys;
    if (!layout.sample.empty()) {
        const uint64_t* top = layout.top.data();
        const uint64_t* sample = layout.sample.data();
        const uint64_t key = l->q.key;
        uint64_t t = LowerBound([top](uint64_t i) { return top[i]; }, layout.top.size(), key);
        uint64_t base, n;
        Narrow(t, layout.sample.size(), &base, &n);
        uint64_t s = base + CountBelow([sample](uint64_t i) { return sample[i]; }, base, n, key);
        Narrow(s, layout.keys, &l->base, &l->n);
    }
}

// Step 1: the query, and that stretch.  False when no stored word can equal
// the query.
bool StartLookup(const DbLayout& layout, const unsigned char* query, uint32_t length, Lookup* l) {
    if (!MakeQuery(query, length, &l->q) || layout.keys == 0) return false;
    NarrowBySamples(layout, l);
    return true;
}

// The first n past `from` at which below(n) is false, below(from) being
// true, by galloping: the steps double until one lands where below is
// false, and the last stretch is halved.
template <typename Below>
uint64_t GallopFrom(uint64_t from, uint64_t keys, Below below) {
    uint64_t last = from, step = 1;
    while (step < keys && last + step < keys && below(last + step)) {
        last += step;
        step *= 2;
    }
    uint64_t left = last + 1, right = step < keys - last ? last + step : keys;
    while (left < right) {
        uint64_t mid = left + (right - left) / 2;
        if (below(mid))
            left = mid + 1;
        else
            right = mid;
    }
    return left;
}

// The rest of step 2 from lo: [lo, upper), the blocks whose key equals the
// query's.
bool FindRunOfKey(DbBytes bytes, const DbLayout& layout, uint64_t lo, Lookup* l) {
    const unsigned char* index = bytes.data + layout.indexBegin;
    const uint64_t keys = layout.keys;
    const uint64_t key = l->q.key;
    auto keyAt = [index](uint64_t n) { return KeyValue(index + n * kDbIndexKeyLength); };
    uint64_t upper = lo;
    if (upper < keys && keyAt(upper) == key) upper = GallopFrom(upper, keys, [&](uint64_t n) { return keyAt(n) <= key; });
    l->lo = lo;
    l->upper = upper;
    return upper > 0;
}

// Step 2: lo, the first block whose key is not below the query's, and
// [lo, upper), the blocks whose key equals it, found by galloping from lo,
// as such a run is most often empty or one block long.  False when the
// query sorts before every key.
bool FindKeys(DbBytes bytes, const DbLayout& layout, Lookup* l) {
    const unsigned char* index = bytes.data + layout.indexBegin;
    const uint64_t keys = layout.keys;
    const uint64_t key = l->q.key;
    auto keyAt = [index](uint64_t n) { return KeyValue(index + n * kDbIndexKeyLength); };
    const uint64_t lo = layout.sample.empty()
                            ? LowerBound(keyAt, keys, key)
                            : l->base + CountBelow(keyAt, l->base, l->n, key);
    return FindRunOfKey(bytes, layout, lo, l);
}

// Step 3: the block the word can only begin in: the last block whose first
// entry is at or before it, block lo - 1 (whose key is smaller) or one of
// [lo, upper), told apart by their first whole entries.  False when there
// is none.
bool ChooseBlock(DbBytes bytes, const DbLayout& layout, Lookup* l) {
    const uint64_t lo = l->lo;
    bool haveBlock = lo > 0, firstKnown = false;
    uint64_t block = lo - 1, blockFirst = 0;
    uint64_t left = lo, right = l->upper;
    while (left < right) {
        uint64_t mid = left + (right - left) / 2;
        uint64_t first;
        DbEntry e;
        bool atOrBefore = false;
        if (FirstInBlock(bytes, layout, mid, &first)) {
            DbCursor cur{first, layout.lexEnd};
            atOrBefore = DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry && CompareToQuery(bytes, e, l->q) <= 0;
        }
        if (atOrBefore) {
            haveBlock = firstKnown = true;
            block = mid;
            blockFirst = first;
            left = mid + 1;
        } else {
            right = mid;
        }
    }
    if (!haveBlock) return false;
    if (!firstKnown && !FirstInBlock(bytes, layout, block, &blockFirst)) return false;
    l->block = block;
    l->first = blockFirst;
    return true;
}

// Step 4: the scan of the block, up to the first entry that sorts after the
// word; the last entry that begins in the block may run into the next one.
// It starts at from, the block's first entry or an entry the scan of the
// block would reach.
bool ScanBlock(DbBytes bytes, const DbLayout& layout, const Lookup& l, uint64_t from, uint64_t* offset) {
    const uint64_t blockEnd = layout.lexBegin + (l.block + 1) * kDbBlockLength;
    const uint64_t end = layout.lexEnd < bytes.size ? layout.lexEnd : bytes.size;
    const unsigned char* data = bytes.data;
    for (uint64_t at = from; at < blockEnd && at < end;) {
        const uint32_t length = data[at];
        if (length == 0 || length > kDbMaxWordLength || length > end - at - 1) return false;
        const unsigned char* word = data + at + 1;
        int c;
        if (HasWideLoad(bytes, at + 1)) {
            // Most entries before the word differ from it in their first 8
            // bytes: one load, one comparison, a branch that is taken until
            // the scan's end.
            const uint64_t v = WordPrefix(word, length);
            if (v < l.q.prefix) {
                at += 1 + length;
                continue;
            }
            if (v > l.q.prefix) return false;
            // Equal prefixes of words of at most 8 bytes, or the entry whose
            // bytes the query reads in place: the lengths decide.
            if (word == l.q.bytes || (length <= 8 && l.q.length <= 8))
                c = length < l.q.length ? -1 : length > l.q.length ? 1 : 0;
            else
                c = Compare(word, length, l.q.bytes, l.q.length);
        } else {
            c = Compare(word, length, l.q.bytes, l.q.length);
        }
        if (c == 0) {
            if (offset) *offset = at;
            return true;
        }
        if (c > 0) return false;
        at += 1 + length;
    }
    return false;
}

}  // namespace

void DbPrepareLookups(DbBytes bytes, DbLayout* layout) {
    layout->sample.clear();
    layout->top.clear();
    const unsigned char* index = bytes.data + layout->indexBegin;
    for (uint64_t n = 0; n < layout->keys; n += kDbKeySampleStep)
        layout->sample.push_back(KeyValue(index + n * kDbIndexKeyLength));
    for (uint64_t n = 0; n < layout->sample.size(); n += kDbKeySampleStep) layout->top.push_back(layout->sample[n]);
    layout->keysInOrder = true;
    for (uint64_t n = 1; n < layout->keys && layout->keysInOrder; ++n)
        layout->keysInOrder = KeyValue(index + (n - 1) * kDbIndexKeyLength) <= KeyValue(index + n * kDbIndexKeyLength);
}

bool DbFindWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length,
                uint64_t* offset) {
    Lookup l;
    return StartLookup(layout, query, length, &l) && FindKeys(bytes, layout, &l) && ChooseBlock(bytes, layout, &l) &&
           ScanBlock(bytes, layout, l, l.first, offset);
}

uint64_t DbSeekWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length) {
    Lookup l;
    if (StartLookup(layout, query, length, &l) && FindKeys(bytes, layout, &l) && ChooseBlock(bytes, layout, &l))
        return l.first;
    return layout.lexBegin;
}

void DbFindWords(DbBytes bytes, const DbLayout& layout, const DbQuery* queries, size_t count, bool* found,
                 uint64_t* offsets) {
    // A pipeline: while query i takes its first step, query i - kAhead takes
    // its second and query i - 2 * kAhead its last, and each step asks
    // ahead for what the next one will read, so that the reads from memory
    // of some 2 * kAhead queries are under way at once.
    constexpr size_t kAhead = 8, kRing = 4 * kAhead;  // a power of two above 2 * kAhead
    Lookup ring[kRing];
    bool live[kRing];
    for (size_t i = 0; i < count + 2 * kAhead; ++i) {
        if (i < count) {
            Lookup& l = ring[i % kRing];
            bool& ok = live[i % kRing];
            ok = StartLookup(layout, queries[i].bytes, queries[i].length, &l);
            if (ok && !layout.sample.empty()) {
                const unsigned char* at = bytes.data + layout.indexBegin + l.base * kDbIndexKeyLength;
                uint64_t span = l.n * kDbIndexKeyLength;
                for (uint64_t k = 0; k < span; k += 64) Prefetch(at + k);
                if (span > 0) Prefetch(at + span - 1);
            }
        }
        if (i >= kAhead && i - kAhead < count) {
            Lookup& l = ring[(i - kAhead) % kRing];
            bool& ok = live[(i - kAhead) % kRing];
            if (ok) ok = FindKeys(bytes, layout, &l);
            if (ok && l.lo > 0) {
                // Block lo - 1 whole, and the entry that may run out of it:
                // most often the block that holds the word.
                uint64_t at = layout.lexBegin + (l.lo - 1) * kDbBlockLength;
                uint64_t end = at + kDbBlockLength + kDbMaxWordLength;
                if (end > bytes.size) end = bytes.size;
                for (; at < end; at += 64) Prefetch(bytes.data + at);
            }
        }
        if (i >= 2 * kAhead) {
            size_t j = i - 2 * kAhead;
            Lookup& l = ring[j % kRing];
            uint64_t* offset = offsets ? offsets + j : nullptr;
            found[j] = live[j % kRing] && ChooseBlock(bytes, layout, &l) && ScanBlock(bytes, layout, l, l.first, offset);
        }
    }
}

namespace {

// Step 4 of a lookup in file order, from `from`, and what the next lookup
// keeps of it.
bool ScanInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder& s, const Lookup& l, uint64_t from,
                     uint64_t* offset) {
    uint64_t at = 0;
    if (!ScanBlock(bytes, layout, l, from, &at)) return false;
    s.first = l.first;
    NoteFound(&s, at, l.q.length, l.q.prefix);
    if (offset) *offset = at;
    return true;
}

// DbFindInFileOrder of a query made.
bool FindQueryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, Lookup& l, uint64_t* offset) {
    DbInFileOrder& s = *state;
    const unsigned char* index = bytes.data + layout.indexBegin;
    // Most often the word after the last one found, in the same block.
    if (StaysInChosenBlock(bytes, s, l.q.key, l.q.prefix, l.q.bytes, l.q.length)) {
        s.scanned = false;
        s.key = l.q.key;
        l.block = s.chosenBlock;
        l.first = s.chosenFirst;
        return ScanInFileOrder(bytes, layout, s, l, s.resume, offset);
    }
    const bool resumable = s.scanned;
    s.scanned = false;
    s.inChosen = false;
    if (layout.keys == 0) return false;
    // Steps 1 and 2 depend on the query's key alone: one search for all the
    // words of a key.
    if (s.keyKnown && s.key < l.q.key && layout.keysInOrder) {
        // Keys in order: every key before the last lower bound is below the
        // last key, and so below this one.
        auto below = [index, key = l.q.key](uint64_t n) { return KeyValue(index + n * kDbIndexKeyLength) < key; };
        uint64_t lo = s.lo;
        if (lo < layout.keys && below(lo)) lo = GallopFrom(lo, layout.keys, below);
        s.keysFound = FindRunOfKey(bytes, layout, lo, &l);
    } else if (!s.keyKnown || s.key != l.q.key) {
        NarrowBySamples(layout, &l);
        s.keysFound = FindKeys(bytes, layout, &l);
    } else {
        l.lo = s.lo;
        l.upper = s.upper;
    }
    s.keyKnown = true;
    s.key = l.q.key;
    s.lo = l.lo;
    s.upper = l.upper;
    s.loKey = l.lo < layout.keys ? KeyValue(index + l.lo * kDbIndexKeyLength) : ~uint64_t{0};
    if (!s.keysFound) return false;
    // Step 3: with no block whose key equals the query's, the block is lo - 1
    // whatever the word, chosen once for all the words that lead there.
    if (l.upper > l.lo) {
        if (!ChooseBlock(bytes, layout, &l)) return false;
    } else {
        if (!s.chosenKnown || s.chosenLo != l.lo) {
            s.chosenFound = ChooseBlock(bytes, layout, &l);
            s.chosenKnown = true;
            s.chosenLo = l.lo;
            s.chosenBlock = l.block;
            s.chosenFirst = l.first;
        }
        if (!s.chosenFound) return false;
        l.block = s.chosenBlock;
        l.first = s.chosenFirst;
    }
    // The scan of the block for the last word found passed every entry up
    // to that word as sorting before it, and the word too; sorting before
    // it, they sort before this later word, so this scan passes them too
    // and goes on from the entry after it.
    const uint64_t from =
        resumable && s.first == l.first && AfterLastFound(bytes, s, l.q.prefix, l.q.bytes, l.q.length) ? s.resume
                                                                                                       : l.first;
    if (!ScanInFileOrder(bytes, layout, s, l, from, offset)) return false;
    s.inChosen = layout.keysInOrder && l.upper == l.lo;
    return true;
}

}  // namespace

bool DbFindInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const unsigned char* query,
                       uint32_t length, uint64_t* offset) {
    Lookup l;
    if (!MakeQuery(query, length, &l.q)) {
        state->scanned = false;
        return false;
    }
    return FindQueryInFileOrder(bytes, layout, state, l, offset);
}

bool FindEntryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const DbEntry& entry,
                          uint8_t classes, uint64_t* offset) {
    Lookup l;
    if (!MakeEntryQuery(bytes, entry, classes, &l.q)) {
        state->scanned = false;
        return false;
    }
    return FindQueryInFileOrder(bytes, layout, state, l, offset);
}

bool DbFindEntryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const DbEntry& entry,
                            uint64_t* offset) {
    return FindNextEntryInFileOrder(bytes, layout, state, entry, EntryClasses(bytes, entry), offset);
}

bool DbFindCommonWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length) {
    if (length == 0 || length > kDbMaxWordLength) return false;
    unsigned char word[kDbMaxWordLength];
    for (uint32_t i = 0; i < length; ++i) word[i] = FoldChar(query[i]);
    DbCursor cur = DbCommonWords(layout);
    DbEntry e;
    while (DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry)
        if (e.length == length && std::memcmp(e.word, word, length) == 0) return true;
    return false;
}
