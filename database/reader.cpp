#include "database/reader.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "database/word_rules.h"

namespace {

// Every read of the file goes through this test first.  Written with
// subtraction, so that no sum of two values from the file can wrap.
bool Inside(DbBytes bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size && length <= bytes.size - offset;
}

uint32_t Le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

DbHeader DecodeHeader(const unsigned char* p) {
    DbHeader h{};
    h.version = p[0];
    std::memcpy(h.signature, p + 1, sizeof h.signature);
    h.lexofst = Le32(p + 8);
    h.lexlen = Le32(p + 12);
    h.indofst = Le32(p + 16);
    h.nidxwds = Le32(p + 20);
    h.indswd = Le32(p + 24);
    h.dicpln = Le32(p + 28);
    h.cwdofst = Le32(p + 32);
    h.cwdlen = Le32(p + 36);
    h.cwdmln = Le32(p + 40);
    h.flags = Le32(p + 44);
    return h;
}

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

// The key the builder gives a word: its first six bytes, blank-padded.
void MakeKey(const unsigned char* word, uint32_t length, unsigned char key[kDbIndexKeyLength]) {
    for (uint32_t i = 0; i < kDbIndexKeyLength; ++i) key[i] = i < length ? word[i] : 0x20;
}

// Plain unsigned byte order, a prefix first: the order of the lexicon.
int Compare(const unsigned char* a, uint32_t alen, const unsigned char* b, uint32_t blen) {
    int c = std::memcmp(a, b, alen < blen ? alen : blen);
    if (c != 0) return c;
    return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// The offset of the first entry that begins in lexicon block n, or of the
// closing byte: the first byte below 0x20 from the block's start on, since a
// length byte is always below 0x20 and a word byte always above.  The tail
// of an entry begun in the block before is at most 31 bytes, so a block with
// no such byte within 32 bytes is damaged.  False when there is none.
bool FirstInBlock(DbBytes bytes, const DbLayout& layout, uint64_t block, uint64_t* at) {
    uint64_t begin = layout.lexBegin + block * kDbBlockLength;
    if (begin >= layout.lexEnd) return false;
    uint64_t limit = layout.lexEnd - begin < kDbMaxWordLength + 1 ? layout.lexEnd : begin + kDbMaxWordLength + 1;
    for (uint64_t p = begin; p < limit; ++p)
        if (bytes.data[p] < 0x20) {
            *at = p;
            return true;
        }
    return false;
}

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

// A query, folded, with what every comparison against it needs.
struct Query {
    unsigned char word[kDbMaxWordLength + 8] = {};  // zero after the word
    uint32_t length = 0;
    uint64_t key = 0;      // its index key as KeyValue gives it
    uint64_t prefix = 0;   // its first 8 bytes, big-endian, zero-padded
};

// A word's first 8 bytes as a big-endian number, for a word of length n
// read 8 bytes wide: kPrefixMask[n] clears the bytes after the word.
struct PrefixMasks {
    uint64_t of[kDbMaxWordLength + 1];
    PrefixMasks() {
        for (uint32_t n = 0; n <= kDbMaxWordLength; ++n) of[n] = n >= 8 ? ~uint64_t{0} : n == 0 ? 0 : ~uint64_t{0} << (8 * (8 - n));
    }
};

const PrefixMasks kPrefixMask;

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
    q->length = length;
    q->prefix = prefix;
    // The key: the first six bytes, blank-padded.
    q->key = prefix >> 16 | (length < kDbIndexKeyLength ? uint64_t{0x202020202020} >> (8 * length) : 0);
    return true;
}

// Compare of an entry with the query, in the lexicon's order.  Most
// entries differ from the query within their first 8 bytes, which one
// 8-byte load compares at once where the file has 8 bytes there.
inline int CompareToQuery(DbBytes bytes, const DbEntry& e, const Query& q) {
    if (bytes.size - (e.offset + 1) >= 8) {
        uint64_t v = LoadBigEndian64(e.word) & kPrefixMask.of[e.length];
        if (v != q.prefix) return v < q.prefix ? -1 : 1;
        if (e.length <= 8 && q.length <= 8) return e.length < q.length ? -1 : e.length > q.length ? 1 : 0;
    }
    return Compare(e.word, e.length, q.word, q.length);
}

std::string Number(uint64_t n) { return std::to_string(n); }

std::string ByteHex(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::string Quoted(const unsigned char* bytes, uint64_t n) {
    std::string s = "'";
    s.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    s += '\'';
    return s;
}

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

// Two entries in the lexicon's order; most differ in their first 8 bytes,
// which one load each compares where the file has 8 bytes there.
inline int CompareEntries(DbBytes bytes, const DbEntry& a, const DbEntry& b) {
    if (bytes.size - (a.offset + 1) >= 8 && bytes.size - (b.offset + 1) >= 8) {
        uint64_t va = LoadBigEndian64(a.word) & kPrefixMask.of[a.length];
        uint64_t vb = LoadBigEndian64(b.word) & kPrefixMask.of[b.length];
        if (va != vb) return va < vb ? -1 : 1;
    }
    return Compare(a.word, a.length, b.word, b.length);
}

// The checks that both sections make of each word: its bytes are word bytes
// and already folded.  One problem of each kind per word, at its first byte.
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

const ByteClasses kClasses;

void CheckWordBytes(Checker* c, const char* section, const DbEntry& e, SectionWalk* walk) {
    uint8_t classes = 0;
    for (uint32_t i = 0; i < e.length; ++i) classes |= kClasses.of[e.word[i]];
    if (classes & kExtended) walk->extended = true;
    if ((classes & (kNoWordByte | kUpperCase)) == 0) return;
    bool blankSeen = false, foldSeen = false;
    for (uint32_t i = 0; i < e.length; ++i) {
        unsigned char b = e.word[i];
        if (b > 0x7F) walk->extended = true;
        if (b <= 0x20 && !blankSeen) {
            blankSeen = true;
            c->Report(DbProblemKind::kWordByte, e.offset + 1 + i, std::string(section) + " word byte",
                      ByteHex(b) + " in " + Quoted(e.word, e.length), "a byte above 0x20");
        } else if (b > 0x20 && FoldChar(b) != b && !foldSeen) {
            foldSeen = true;
            unsigned char folded = FoldChar(b);
            c->Report(DbProblemKind::kNotFolded, e.offset + 1 + i, std::string(section) + " word not folded",
                      Quoted(&b, 1) + " (" + ByteHex(b) + ") in " + Quoted(e.word, e.length),
                      Quoted(&folded, 1) + " (" + ByteHex(folded) + ")");
        }
    }
}

// Reports why a walk stopped before its closing byte.  end is where the
// section ends, or the file when it ends first (fileEnds).
void ReportStop(Checker* c, const char* section, DbEntryStatus status, const DbEntry& e, const DbCursor& cur,
                bool fileEnds) {
    std::string where = fileEnds ? "the end of the file at " + Number(cur.end)
                                 : "the end of the section at " + Number(cur.end);
    if (status == DbEntryStatus::kBadLength) {
        c->Report(DbProblemKind::kEntryLength, e.offset, std::string(section) + " entry length",
                  Number(c->bytes.data[e.offset]), "1 to 31");
    } else if (status == DbEntryStatus::kEnd) {
        c->Report(DbProblemKind::kEntryLength, e.offset, std::string(section) + " entry length",
                  "0 before " + where, "1 to 31, or the closing zero byte as the section's last byte");
    } else if (cur.at >= cur.end) {
        c->Report(DbProblemKind::kClosingByte, cur.end, std::string(section) + " closing byte",
                  where + " with no zero byte", "a zero byte as the section's last byte");
    } else {
        unsigned char len = c->bytes.data[cur.at];
        c->Report(DbProblemKind::kEntryPastEnd, cur.at, std::string(section) + " entry",
                  "length " + Number(len) + ", past " + where, "an entry that ends inside the section");
    }
}

// Walks [begin, end) as a section of entries, end being the section's end
// by the header (or the file's end, when the header puts it past that).
template <typename EachEntry>
void WalkSection(Checker* c, const char* section, uint64_t begin, uint64_t end, bool fileEnds, SectionWalk* walk,
                 EachEntry each) {
    DbCursor cur{begin, end};
    for (;;) {
        DbEntry e;
        DbEntryStatus status = DbNextEntry(c->bytes, &cur, &e);
        if (status == DbEntryStatus::kEntry) {
            CheckWordBytes(c, section, e, walk);
            if (e.length > walk->longest) walk->longest = e.length;
            DbSectionSummary& sum = walk->summary;
            ++sum.words;
            sum.totalLength += e.length;
            if (sum.minLength == 0 || e.length < sum.minLength) sum.minLength = e.length;
            if (e.length > sum.maxLength) sum.maxLength = e.length;
            each(e);
            continue;
        }
        if (status == DbEntryStatus::kEnd && !fileEnds && e.offset + 1 == end) {
            walk->complete = true;
            return;
        }
        ReportStop(c, section, status, e, cur, fileEnds);
        return;
    }
}

void CheckHeaderConstants(Checker* c, const DbHeader& h) {
    if (h.version != kDbVersion)
        c->Report(DbProblemKind::kVersion, 0, "version", Number(h.version), Number(kDbVersion));
    if (std::memcmp(h.signature, kDbSignature, sizeof kDbSignature) != 0)
        c->Report(DbProblemKind::kSignature, 1, "signature",
                  Quoted(reinterpret_cast<const unsigned char*>(h.signature), sizeof h.signature), "'VAQdict'");
    if (h.indswd != kDbIndexKeyLength)
        c->Report(DbProblemKind::kIndswd, 24, "indswd", Number(h.indswd), Number(kDbIndexKeyLength));
    if (h.dicpln != kDbBlockLength)
        c->Report(DbProblemKind::kDicpln, 28, "dicpln", Number(h.dicpln), Number(kDbBlockLength));
    if (h.cwdofst != kDbCommonWordsOffset)
        c->Report(DbProblemKind::kCwdofst, 32, "cwdofst", Number(h.cwdofst), Number(kDbCommonWordsOffset));
}

// Where the lexicon must begin: after the index and 1 to 512 zero bytes.
uint64_t LexiconOffsetAfter(uint64_t indexEnd) { return (indexEnd / kDbBlockLength + 1) * kDbBlockLength; }

// The lookups of every lexicon word that begins in blocks [firstBlock,
// endBlock): the offsets of the words not found at their own entry.  Only
// the first kMaxMisses are kept; a sound file has none.
struct RefindPart {
    uint64_t firstBlock = 0, endBlock = 0;
    std::vector<uint64_t> misses;
    uint64_t missCount = 0;
};

constexpr size_t kMaxMisses = 1000;

void RefindBlocks(DbBytes bytes, const DbLayout* layout, RefindPart* part) {
    uint64_t at;
    if (!FirstInBlock(bytes, *layout, part->firstBlock, &at)) return;
    const uint64_t stop = layout->lexBegin + part->endBlock * kDbBlockLength;
    DbCursor cur{at, layout->lexEnd};
    constexpr size_t kBatch = 256;
    DbQuery queries[kBatch];
    uint64_t want[kBatch], got[kBatch];
    bool found[kBatch];
    for (bool more = true; more;) {
        size_t n = 0;
        DbEntry e;
        while (n < kBatch && cur.at < stop && (more = DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry)) {
            queries[n] = {e.word, e.length};
            want[n++] = e.offset;
        }
        if (n < kBatch) more = false;
        DbFindWords(bytes, *layout, queries, n, found, got);
        for (size_t i = 0; i < n; ++i)
            if (!found[i] || got[i] != want[i]) {
                if (part->misses.size() < kMaxMisses) part->misses.push_back(want[i]);
                ++part->missCount;
            }
    }
}

// Every lexicon word looked up again.  For a large lexicon this runs on a
// few threads, each taking a run of blocks, while the check walks the file:
// a lookup reads nothing outside the file whatever the file holds, and its
// answers count only when the rest of the check has passed.
struct Refind {
    DbLayout layout;
    bool usable = false;
    std::vector<RefindPart> parts;
    std::vector<std::thread> running;
};

void StartRefind(DbBytes bytes, Refind* r) {
    std::string why;
    r->usable = DbReadLayout(bytes, &r->layout, &why);
    if (!r->usable) return;
    DbPrepareLookups(bytes, &r->layout);
    const uint64_t blocks = r->layout.keys;
    unsigned threads = std::thread::hardware_concurrency();
    if (threads > 12) threads = 12;
    if (threads < 1) threads = 1;
    // Below some 2000 blocks (1 MB) a thread costs more than it saves.
    if (blocks / 2048 < threads) threads = static_cast<unsigned>(blocks / 2048);
    r->parts.resize(threads ? threads : 1);
    for (size_t t = 0; t < r->parts.size(); ++t) {
        r->parts[t].firstBlock = blocks * t / r->parts.size();
        r->parts[t].endBlock = blocks * (t + 1) / r->parts.size();
    }
    for (unsigned t = 0; t < threads; ++t) {
        try {
            r->running.emplace_back(RefindBlocks, bytes, &r->layout, &r->parts[t]);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: FinishRefind does the rest
        }
    }
}

void FinishRefind(Checker* c, DbBytes bytes, Refind* r) {
    for (std::thread& t : r->running) t.join();
    if (c->count != 0) return;
    if (!r->usable) {
        std::string why;
        DbReadLayout(bytes, &r->layout, &why);
        c->Report(DbProblemKind::kLookup, 0, "lookup", why, "a layout that a lookup can use");
        return;
    }
    for (size_t t = r->running.size(); t < r->parts.size(); ++t) RefindBlocks(bytes, &r->layout, &r->parts[t]);
    const DbLayout* layout = &r->layout;
    for (const RefindPart& part : r->parts) {
        for (uint64_t offset : part.misses) {
            DbCursor cur{offset, layout->lexEnd};
            DbEntry e;
            DbNextEntry(bytes, &cur, &e);
            uint64_t at = 0;
            bool found = DbFindWord(bytes, *layout, e.word, e.length, &at);
            c->Report(DbProblemKind::kLookup, offset, "lookup of " + Quoted(e.word, e.length),
                      found ? "an entry at " + Number(at) : "no entry", "the entry at " + Number(offset));
        }
        if (part.missCount > part.misses.size())
            c->Report(DbProblemKind::kLookup, layout->lexBegin + part.endBlock * kDbBlockLength, "lookups",
                      Number(part.missCount - part.misses.size()) + " more words not found in blocks " +
                          Number(part.firstBlock) + " to " + Number(part.endBlock - 1),
                      "every word found");
    }
}

// A run of lexicon blocks walked on its own, for a check of a large file:
// whether every entry that begins in blocks [firstBlock, endBlock) is sound
// (framed, word bytes folded, in order, the first of each block matching
// its key), where the walk began and ended, and what it saw.  The runs are
// then joined at their seams; any doubt sends the check to the one walk
// that reports, so these walks report nothing.
struct LexiconRun {
    uint64_t firstBlock = 0, endBlock = 0;
    bool last = false;       // holds the closing byte
    bool sound = false;
    uint64_t begin = 0, end = 0;  // the first entry's offset, and the offset after the last
    DbEntry firstEntry, lastEntry;
    bool any = false;        // some entry begins in the run
    bool extended = false;
    uint32_t longest = 0;
    uint64_t blocksWithStart = 0;
    DbSectionSummary summary;
};

void WalkLexiconRun(DbBytes bytes, const DbHeader* h, LexiconRun* run) {
    const uint64_t lexBegin = h->lexofst, lexEnd = uint64_t{h->lexofst} + h->lexlen;
    DbLayout layout;
    layout.lexBegin = lexBegin;
    layout.lexEnd = lexEnd;
    uint64_t at = lexBegin;
    if (run->firstBlock > 0 && !FirstInBlock(bytes, layout, run->firstBlock, &at)) return;
    run->begin = at;
    const uint64_t stop = lexBegin + run->endBlock * kDbBlockLength;
    const unsigned char* index = bytes.data + h->indofst;
    DbCursor cur{at, lexEnd};
    uint64_t lastBlock = 0;
    DbEntry previous;
    DbSectionSummary& sum = run->summary;
    while (cur.at < stop) {
        DbEntry e;
        DbEntryStatus status = DbNextEntry(bytes, &cur, &e);
        if (status != DbEntryStatus::kEntry) {
            if (status == DbEntryStatus::kEnd && run->last && e.offset + 1 == lexEnd) break;
            return;
        }
        uint8_t classes = 0;
        for (uint32_t i = 0; i < e.length; ++i) classes |= kClasses.of[e.word[i]];
        if (classes & (kNoWordByte | kUpperCase)) return;
        if (classes & kExtended) run->extended = true;
        if (run->any && CompareEntries(bytes, e, previous) <= 0) return;
        uint64_t block = (e.offset - lexBegin) / kDbBlockLength;
        if (!run->any || block != lastBlock) {
            ++run->blocksWithStart;
            lastBlock = block;
            unsigned char key[kDbIndexKeyLength];
            MakeKey(e.word, e.length, key);
            if (block >= h->nidxwds || std::memcmp(index + block * kDbIndexKeyLength, key, kDbIndexKeyLength) != 0)
                return;
        }
        if (!run->any) run->firstEntry = e;
        run->any = true;
        previous = e;
        if (e.length > run->longest) run->longest = e.length;
        ++sum.words;
        sum.totalLength += e.length;
        if (sum.minLength == 0 || e.length < sum.minLength) sum.minLength = e.length;
        if (e.length > sum.maxLength) sum.maxLength = e.length;
    }
    run->lastEntry = previous;
    run->end = cur.at;
    run->sound = true;
}

// The lexicon of a file whose header is sound, walked in runs of blocks
// on a few threads.  True, with *walk as the one walk would leave it, when
// every run is sound and each begins where the one before it ended, with a
// word that sorts after that run's last; false when anything is in doubt.
bool WalkLexiconInRuns(DbBytes bytes, const DbHeader& h, SectionWalk* walk) {
    const uint64_t blocks = (uint64_t{h.lexlen} + kDbBlockLength - 1) / kDbBlockLength;
    unsigned threads = std::thread::hardware_concurrency();
    if (threads > 4) threads = 4;
    // Below some 2000 blocks (1 MB) a run costs more than it saves.
    if (blocks / 2048 < threads) threads = static_cast<unsigned>(blocks / 2048);
    if (threads < 2) return false;
    std::vector<LexiconRun> runs(threads);
    for (size_t t = 0; t < runs.size(); ++t) {
        runs[t].firstBlock = blocks * t / runs.size();
        runs[t].endBlock = blocks * (t + 1) / runs.size();
        runs[t].last = t + 1 == runs.size();
    }
    std::vector<std::thread> running;
    for (size_t t = 1; t < runs.size(); ++t) {
        try {
            running.emplace_back(WalkLexiconRun, bytes, &h, &runs[t]);
        } catch (const std::system_error&) {
            break;
        }
    }
    WalkLexiconRun(bytes, &h, &runs[0]);
    for (size_t t = running.size() + 1; t < runs.size(); ++t) WalkLexiconRun(bytes, &h, &runs[t]);
    for (std::thread& t : running) t.join();
    const LexiconRun* before = nullptr;
    for (const LexiconRun& run : runs) {
        if (!run.sound) return false;
        if (before) {
            if (run.begin != before->end) return false;
            if (before->any && run.any && CompareEntries(bytes, run.firstEntry, before->lastEntry) <= 0) return false;
        }
        if (run.any) before = &run;
        else if (!run.last) return false;
    }
    SectionWalk joined;
    joined.complete = true;
    for (const LexiconRun& run : runs) {
        joined.extended = joined.extended || run.extended;
        if (run.longest > joined.longest) joined.longest = run.longest;
        joined.blocksWithStart += run.blocksWithStart;
        DbSectionSummary& sum = joined.summary;
        sum.words += run.summary.words;
        sum.totalLength += run.summary.totalLength;
        if (run.summary.words > 0) {
            if (sum.minLength == 0 || run.summary.minLength < sum.minLength) sum.minLength = run.summary.minLength;
            if (run.summary.maxLength > sum.maxLength) sum.maxLength = run.summary.maxLength;
        }
    }
    *walk = joined;
    return true;
}

}  // namespace

bool DbOpenFile(const char* path, bool sequential, DbFile* db, DbOpenFailure* failure) {
    *db = DbFile{};
    PlatFile file;
    if (!PlatOpenRead(path, &file)) {
        *failure = {"open", PlatLastError()};
        return false;
    }
    uint64_t size = 0;
    if (!PlatFileSize(file, &size)) {
        *failure = {"measure", PlatLastError()};
        PlatClose(file);
        return false;
    }
    if (size > 0) {
        const void* view = PlatMapRead(file, size, sequential);
        if (!view) {
            *failure = {"map", PlatLastError()};
            PlatClose(file);
            return false;
        }
        db->view = view;
        db->bytes.data = static_cast<const unsigned char*>(view);
        db->bytes.size = size;
    }
    // The view keeps the bytes; a failure to close a read handle loses
    // nothing.
    PlatClose(file);
    return true;
}

void DbCloseFile(DbFile* db) {
    if (db->view) PlatUnmapRead(db->view, db->bytes.size);
    *db = DbFile{};
}

bool DbReadLayout(DbBytes bytes, DbLayout* layout, std::string* why) {
    *layout = DbLayout{};
    if (bytes.size < sizeof(DbHeader)) {
        *why = "too short for a header (" + Number(bytes.size) + " bytes, at least 48 needed)";
        return false;
    }
    const DbHeader h = DecodeHeader(bytes.data);
    layout->header = h;
    if (h.version != kDbVersion || std::memcmp(h.signature, kDbSignature, sizeof kDbSignature) != 0) {
        *why = "not a version 5 database (no version 5 and 'VAQdict' at its start)";
        return false;
    }
    if (h.indswd != kDbIndexKeyLength || h.dicpln != kDbBlockLength || h.cwdofst != kDbCommonWordsOffset) {
        *why = "damaged header (indswd, dicpln or cwdofst is not 6, 512 or 48)";
        return false;
    }
    if (h.cwdlen == 0 || !Inside(bytes, h.cwdofst, h.cwdlen)) {
        *why = "the common words do not fit the file (cwdlen " + Number(h.cwdlen) + ")";
        return false;
    }
    if (!Inside(bytes, h.indofst, static_cast<uint64_t>(h.nidxwds) * kDbIndexKeyLength)) {
        *why = "the block index does not fit the file (indofst " + Number(h.indofst) + ", nidxwds " +
               Number(h.nidxwds) + ")";
        return false;
    }
    if (h.lexlen == 0 || !Inside(bytes, h.lexofst, h.lexlen)) {
        *why = "the lexicon does not fit the file (lexofst " + Number(h.lexofst) + ", lexlen " + Number(h.lexlen) +
               ")";
        return false;
    }
    layout->commonBegin = h.cwdofst;
    layout->commonEnd = static_cast<uint64_t>(h.cwdofst) + h.cwdlen;
    layout->indexBegin = h.indofst;
    layout->keys = h.nidxwds;
    layout->lexBegin = h.lexofst;
    layout->lexEnd = static_cast<uint64_t>(h.lexofst) + h.lexlen;
    return true;
}

DbCursor DbCommonWords(const DbLayout& layout) { return DbCursor{layout.commonBegin, layout.commonEnd}; }

DbCursor DbLexicon(const DbLayout& layout) { return DbCursor{layout.lexBegin, layout.lexEnd}; }

DbEntryStatus DbNextEntry(DbBytes bytes, DbCursor* cursor, DbEntry* entry) {
    uint64_t end = cursor->end < bytes.size ? cursor->end : bytes.size;
    entry->offset = cursor->at;
    entry->length = 0;
    entry->word = nullptr;
    if (cursor->at >= end) return DbEntryStatus::kPastEnd;
    unsigned char length = bytes.data[cursor->at];
    if (length == 0) return DbEntryStatus::kEnd;
    if (length > kDbMaxWordLength) return DbEntryStatus::kBadLength;
    if (length > end - cursor->at - 1) return DbEntryStatus::kPastEnd;
    entry->length = length;
    entry->word = bytes.data + cursor->at + 1;
    cursor->at += 1u + length;
    return DbEntryStatus::kEntry;
}

bool DbIsStoredWord(const unsigned char* word, uint32_t length) {
    // One table look-up a byte: dump and diff judge every word of a lexicon.
    uint8_t classes = 0;
    for (uint32_t i = 0; i < length; ++i) classes |= kClasses.of[word[i]];
    return (classes & (kNoWordByte | kUpperCase)) == 0;
}

void DbPrepareLookups(DbBytes bytes, DbLayout* layout) {
    layout->sample.clear();
    layout->top.clear();
    const unsigned char* index = bytes.data + layout->indexBegin;
    for (uint64_t n = 0; n < layout->keys; n += kDbKeySampleStep)
        layout->sample.push_back(KeyValue(index + n * kDbIndexKeyLength));
    for (uint64_t n = 0; n < layout->sample.size(); n += kDbKeySampleStep) layout->top.push_back(layout->sample[n]);
}

namespace {

// One lookup in its steps, which DbFindWords runs for many queries side by
// side so that their reads from memory overlap.
struct Lookup {
    Query q;
    uint64_t base = 0, n = 0;   // the stretch of the index that holds the lower bound
    uint64_t lo = 0, upper = 0;  // the keys below the query's, and those up to it
    uint64_t block = 0, first = 0;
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

// Step 1: the query, and the stretch of the index in which its key's lower
// bound lies, from the two samples when there are: a search of the top
// sample, which stays in the processor's nearest cache, then one stretch
// of the sample and one of the index.  False when no stored word can equal
// the query.
bool StartLookup(const DbLayout& layout, const unsigned char* query, uint32_t length, Lookup* l) {
    if (!MakeQuery(query, length, &l->q) || layout.keys == 0) return false;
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
    return true;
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
    uint64_t upper = lo;
    if (upper < keys && keyAt(upper) == key) {
        uint64_t last = upper, step = 1;
        while (step < keys && last + step < keys && keyAt(last + step) <= key) {
            last += step;
            step *= 2;
        }
        uint64_t left = last + 1, right = step < keys - last ? last + step : keys;
        while (left < right) {
            uint64_t mid = left + (right - left) / 2;
            if (keyAt(mid) <= key)
                left = mid + 1;
            else
                right = mid;
        }
        upper = left;
    }
    l->lo = lo;
    l->upper = upper;
    return upper > 0;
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
bool ScanBlock(DbBytes bytes, const DbLayout& layout, const Lookup& l, uint64_t* offset) {
    const uint64_t blockEnd = layout.lexBegin + (l.block + 1) * kDbBlockLength;
    const uint64_t end = layout.lexEnd < bytes.size ? layout.lexEnd : bytes.size;
    const unsigned char* data = bytes.data;
    // Where an 8-byte load of a word stays inside the file.
    const uint64_t wideEnd = bytes.size >= 8 ? bytes.size - 8 : 0;
    for (uint64_t at = l.first; at < blockEnd && at < end;) {
        const uint32_t length = data[at];
        if (length == 0 || length > kDbMaxWordLength || length > end - at - 1) return false;
        const unsigned char* word = data + at + 1;
        int c;
        if (at + 1 <= wideEnd) {
            // Most entries before the word differ from it in their first 8
            // bytes: one load, one comparison, a branch that is taken until
            // the scan's end.
            const uint64_t v = LoadBigEndian64(word) & kPrefixMask.of[length];
            if (v < l.q.prefix) {
                at += 1 + length;
                continue;
            }
            if (v > l.q.prefix) return false;
            if (length <= 8 && l.q.length <= 8)
                c = length < l.q.length ? -1 : length > l.q.length ? 1 : 0;
            else
                c = Compare(word, length, l.q.word, l.q.length);
        } else {
            c = Compare(word, length, l.q.word, l.q.length);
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

bool DbFindWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length,
                uint64_t* offset) {
    Lookup l;
    return StartLookup(layout, query, length, &l) && FindKeys(bytes, layout, &l) && ChooseBlock(bytes, layout, &l) &&
           ScanBlock(bytes, layout, l, offset);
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
            found[j] = live[j % kRing] && ChooseBlock(bytes, layout, &l) && ScanBlock(bytes, layout, l, offset);
        }
    }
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

uint64_t DbCheck(DbBytes bytes, DbProblemSink sink, void* context, DbSummary* summary) {
    Checker c{bytes, sink, context};
    if (bytes.size < sizeof(DbHeader)) {
        c.Report(DbProblemKind::kFileTooShort, 0, "file length", Number(bytes.size) + " bytes",
                 "at least 48 bytes, the header");
        return c.count;
    }
    const DbHeader h = DecodeHeader(bytes.data);
    const uint64_t size = bytes.size;
    CheckHeaderConstants(&c, h);

    // Where the sections must be, by the header's lengths.
    const uint64_t commonBegin = kDbCommonWordsOffset;
    const uint64_t commonEnd = commonBegin + h.cwdlen;
    if (h.cwdlen == 0)
        c.Report(DbProblemKind::kCwdlen, 36, "cwdlen", "0", "at least 1, the closing byte");
    else if (commonEnd > size)
        c.Report(DbProblemKind::kCwdlen, 36, "cwdlen", Number(h.cwdlen),
                 "at most " + Number(size - commonBegin) + ", the bytes after the header");
    if (h.indofst != commonEnd)
        c.Report(DbProblemKind::kIndofst, 16, "indofst", Number(h.indofst), Number(commonEnd) + ", 48 + cwdlen");
    const uint64_t indexEnd = static_cast<uint64_t>(h.indofst) + static_cast<uint64_t>(h.nidxwds) * kDbIndexKeyLength;
    const bool indexInside = Inside(bytes, h.indofst, indexEnd - h.indofst);
    if (!indexInside)
        c.Report(DbProblemKind::kNidxwds, 20, "nidxwds",
                 Number(h.nidxwds) + ", an index ending at " + Number(indexEnd),
                 "an index that ends inside the file of " + Number(size) + " bytes");
    const uint64_t wantLexofst = LexiconOffsetAfter(indexEnd);
    if (h.lexofst % kDbBlockLength != 0)
        c.Report(DbProblemKind::kLexofst, 8, "lexofst", Number(h.lexofst), "a multiple of 512");
    else if (h.lexofst != wantLexofst)
        c.Report(DbProblemKind::kLexofst, 8, "lexofst", Number(h.lexofst),
                 Number(wantLexofst) + ", the first multiple of 512 after the index's end at " + Number(indexEnd));
    if (h.lexlen == 0) c.Report(DbProblemKind::kLexlen, 12, "lexlen", "0", "at least 1, the closing byte");
    if (h.cwdmln > kDbMaxWordLength) c.Report(DbProblemKind::kCwdmln, 40, "cwdmln", Number(h.cwdmln), "at most 31");
    const uint64_t lexEnd = static_cast<uint64_t>(h.lexofst) + h.lexlen;
    if (size != lexEnd)
        c.Report(DbProblemKind::kFileLength, size < lexEnd ? size : lexEnd, "file length", Number(size) + " bytes",
                 Number(lexEnd) + " bytes, lexofst + lexlen");

    Refind refind;
    StartRefind(bytes, &refind);

    // The common words.
    SectionWalk common;
    if (h.cwdlen > 0 && commonBegin < size) {
        bool fileEnds = commonEnd > size;
        WalkSection(&c, "common", commonBegin, fileEnds ? size : commonEnd, fileEnds, &common,
                    [](const DbEntry&) {});
    }

    // The alignment bytes between the index and the lexicon.
    if (indexInside && indexEnd <= h.lexofst) {
        uint64_t end = h.lexofst < size ? h.lexofst : size;
        uint64_t nonzero = 0, first = 0;
        for (uint64_t p = indexEnd; p < end; ++p)
            if (bytes.data[p] != 0 && nonzero++ == 0) first = p;
        if (nonzero > 0)
            c.Report(DbProblemKind::kAlignment, first, "alignment",
                     "byte " + ByteHex(bytes.data[first]) + " (" + Number(nonzero) + " nonzero bytes from " +
                         Number(indexEnd) + " to " + Number(end) + ")",
                     "0");
    }

    // The lexicon, its order and its index keys.
    SectionWalk lexicon;
    // A large file with a sound header is walked in runs on a few threads;
    // only when that leaves a doubt does the one walk below report.
    const bool walkedInRuns = c.count == 0 && WalkLexiconInRuns(bytes, h, &lexicon);
    if (!walkedInRuns && h.lexlen > 0 && h.lexofst < size) {
        bool fileEnds = lexEnd > size;
        const DbEntry* previous = nullptr;
        DbEntry last;
        uint64_t lastBlock = 0;
        WalkSection(&c, "lexicon", h.lexofst, fileEnds ? size : lexEnd, fileEnds, &lexicon, [&](const DbEntry& e) {
            if (previous && CompareEntries(bytes, e, *previous) <= 0)
                c.Report(DbProblemKind::kOrder, e.offset, "lexicon order",
                         Quoted(e.word, e.length) + " after " + Quoted(previous->word, previous->length),
                         "a word that sorts after " + Quoted(previous->word, previous->length));
            uint64_t block = (e.offset - h.lexofst) / kDbBlockLength;
            if (!previous || block != lastBlock) {
                // The first entry that begins in this block: index key n.
                ++lexicon.blocksWithStart;
                lastBlock = block;
                unsigned char key[kDbIndexKeyLength];
                MakeKey(e.word, e.length, key);
                if (indexInside && block < h.nidxwds) {
                    uint64_t at = h.indofst + block * kDbIndexKeyLength;
                    if (std::memcmp(bytes.data + at, key, kDbIndexKeyLength) != 0)
                        c.Report(DbProblemKind::kIndexKey, at, "index key " + Number(block),
                                 Quoted(bytes.data + at, kDbIndexKeyLength),
                                 Quoted(key, kDbIndexKeyLength) + ", the key of " + Quoted(e.word, e.length) +
                                     " at " + Number(e.offset) + ", the first entry of block " + Number(block));
                }
            }
            last = e;
            previous = &last;
        });
        if (lexicon.complete && indexInside && lexicon.blocksWithStart != h.nidxwds)
            c.Report(DbProblemKind::kNidxwds, 20, "nidxwds", Number(h.nidxwds),
                     Number(lexicon.blocksWithStart) + ", the blocks in which an entry begins");
    }

    // The fields that describe what the sections hold.
    if (common.complete && h.cwdmln != common.longest)
        c.Report(DbProblemKind::kCwdmln, 40, "cwdmln", Number(h.cwdmln),
                 Number(common.longest) + ", the longest common word");
    if (common.complete && lexicon.complete) {
        uint32_t want = common.extended || lexicon.extended ? kDbFlagExtendedAnsi : 0;
        if (h.flags != want)
            c.Report(DbProblemKind::kFlags, 44, "flags", Number(h.flags),
                     want ? "1, as some word holds a byte above 0x7F" : "0, as no word holds a byte above 0x7F");
    } else if (h.flags > kDbFlagExtendedAnsi) {
        c.Report(DbProblemKind::kFlags, 44, "flags", Number(h.flags), "0 or 1");
    }

    if (summary) {
        common.summary.extended = common.extended;
        common.summary.complete = common.complete;
        lexicon.summary.extended = lexicon.extended;
        lexicon.summary.complete = lexicon.complete;
        summary->common = common.summary;
        summary->lexicon = lexicon.summary;
        summary->blocks = lexicon.complete ? (uint64_t{h.lexlen} - 1 + kDbBlockLength - 1) / kDbBlockLength
                                           : lexicon.blocksWithStart;
    }

    // Every word once more, the way a reader finds it; counted only on a
    // file that passed everything else, as the lookup relies on it.
    FinishRefind(&c, bytes, &refind);
    return c.count;
}

DbSummary DbSummarize(DbBytes bytes, const DbLayout& layout) {
    DbSummary s;
    auto walk = [&](DbCursor cur, DbSectionSummary* section, uint64_t* lastEnd) {
        DbEntry e;
        DbEntryStatus status;
        while ((status = DbNextEntry(bytes, &cur, &e)) == DbEntryStatus::kEntry) {
            ++section->words;
            section->totalLength += e.length;
            if (section->minLength == 0 || e.length < section->minLength) section->minLength = e.length;
            if (e.length > section->maxLength) section->maxLength = e.length;
            for (uint32_t i = 0; i < e.length; ++i)
                if (e.word[i] > 0x7F) section->extended = true;
        }
        section->complete = status == DbEntryStatus::kEnd && e.offset + 1 == cur.end;
        section->stoppedAt = e.offset;
        *lastEnd = e.offset;
    };
    uint64_t commonEnd = 0, lexiconEnd = 0;
    walk(DbCommonWords(layout), &s.common, &commonEnd);
    walk(DbLexicon(layout), &s.lexicon, &lexiconEnd);
    s.blocks = (lexiconEnd - layout.lexBegin + kDbBlockLength - 1) / kDbBlockLength;
    return s;
}
