#include "database/reader.h"

#include <cstdio>
#include <cstring>

#include "wordinput/word_rules.h"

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
uint64_t KeyValue(const unsigned char* p) {
    return static_cast<uint64_t>(p[0]) << 40 | static_cast<uint64_t>(p[1]) << 32 |
           static_cast<uint64_t>(p[2]) << 24 | static_cast<uint64_t>(p[3]) << 16 |
           static_cast<uint64_t>(p[4]) << 8 | static_cast<uint64_t>(p[5]);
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
};

// The checks that both sections make of each word: its bytes are word bytes
// and already folded.  One problem of each kind per word, at its first byte.
void CheckWordBytes(Checker* c, const char* section, const DbEntry& e, SectionWalk* walk) {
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
    for (uint32_t i = 0; i < length; ++i)
        if (word[i] <= 0x20 || FoldChar(word[i]) != word[i]) return false;
    return true;
}

bool DbFindWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length,
                uint64_t* offset) {
    if (length == 0 || length > kDbMaxWordLength || layout.keys == 0) return false;
    unsigned char word[kDbMaxWordLength];
    for (uint32_t i = 0; i < length; ++i) {
        word[i] = FoldChar(query[i]);
        if (word[i] <= 0x20) return false;  // no stored word holds it
    }
    unsigned char keyBytes[kDbIndexKeyLength];
    MakeKey(word, length, keyBytes);
    const uint64_t key = KeyValue(keyBytes);
    const unsigned char* index = bytes.data + layout.indexBegin;

    // [lo, hi): the blocks whose key equals the query's.
    uint64_t lo = 0, hi = layout.keys;
    while (lo < hi) {
        uint64_t mid = lo + (hi - lo) / 2;
        if (KeyValue(index + mid * kDbIndexKeyLength) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint64_t upper = lo, top = layout.keys;
    while (upper < top) {
        uint64_t mid = upper + (top - upper) / 2;
        if (KeyValue(index + mid * kDbIndexKeyLength) <= key)
            upper = mid + 1;
        else
            top = mid;
    }
    if (upper == 0) return false;  // before the first word

    // The word can only begin in the last block whose first entry is at or
    // before it: block lo - 1 (whose key is smaller) or one of [lo, upper),
    // told apart by their first whole entries.
    bool haveBlock = lo > 0;
    uint64_t block = lo - 1;
    uint64_t l = lo, r = upper;
    while (l < r) {
        uint64_t mid = l + (r - l) / 2;
        uint64_t first;
        DbEntry e;
        bool atOrBefore = false;
        if (FirstInBlock(bytes, layout, mid, &first)) {
            DbCursor cur{first, layout.lexEnd};
            atOrBefore = DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry &&
                         Compare(e.word, e.length, word, length) <= 0;
        }
        if (atOrBefore) {
            haveBlock = true;
            block = mid;
            l = mid + 1;
        } else {
            r = mid;
        }
    }
    if (!haveBlock) return false;

    uint64_t first;
    if (!FirstInBlock(bytes, layout, block, &first)) return false;
    const uint64_t blockEnd = layout.lexBegin + (block + 1) * kDbBlockLength;
    DbCursor cur{first, layout.lexEnd};
    while (cur.at < blockEnd) {
        DbEntry e;
        if (DbNextEntry(bytes, &cur, &e) != DbEntryStatus::kEntry) return false;
        int c = Compare(e.word, e.length, word, length);
        if (c == 0) {
            if (offset) *offset = e.offset;
            return true;
        }
        if (c > 0) return false;
    }
    return false;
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

uint64_t DbCheck(DbBytes bytes, DbProblemSink sink, void* context) {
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
                         Number(indexEnd) + " to " + Number(h.lexofst) + ")",
                     "0");
    }

    // The lexicon, its order and its index keys.
    SectionWalk lexicon;
    if (h.lexlen > 0 && h.lexofst < size) {
        bool fileEnds = lexEnd > size;
        const DbEntry* previous = nullptr;
        DbEntry last;
        uint64_t lastBlock = 0;
        WalkSection(&c, "lexicon", h.lexofst, fileEnds ? size : lexEnd, fileEnds, &lexicon, [&](const DbEntry& e) {
            if (previous && Compare(e.word, e.length, previous->word, previous->length) <= 0)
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

    // Every word once more, the way a reader finds it.  Only on a file that
    // passed everything else: the lookup relies on it.
    if (c.count == 0) {
        DbLayout layout;
        std::string why;
        if (DbReadLayout(bytes, &layout, &why)) {
            DbCursor cur = DbLexicon(layout);
            DbEntry e;
            while (DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry) {
                uint64_t at = 0;
                bool found = DbFindWord(bytes, layout, e.word, e.length, &at);
                if (!found || at != e.offset)
                    c.Report(DbProblemKind::kLookup, e.offset, "lookup of " + Quoted(e.word, e.length),
                             found ? "an entry at " + Number(at) : "no entry", "the entry at " + Number(e.offset));
            }
        } else {
            c.Report(DbProblemKind::kLookup, 0, "lookup", why, "a layout that a lookup can use");
        }
    }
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
