// The check of a whole file: every invariant of the format, each problem
// reported with its offset, what was found and what was expected.
#include "database/reader_parts.h"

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

namespace {

// The checks that both sections make of each word: its bytes are word bytes
// and already folded.  One problem of each kind per word, at its first byte.
void CheckWordBytes(Checker* c, const char* section, const DbEntry& e, SectionWalk* walk) {
    const uint8_t classes = EntryClasses(c->bytes, e);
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
            walk->summary.Add(e.length);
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

// Where the sections must be, by the header's lengths, as the steps of the
// check use it.
struct Frame {
    DbHeader h;
    uint64_t size = 0;
    uint64_t commonBegin = kDbCommonWordsOffset, commonEnd = 0;
    uint64_t indexEnd = 0;
    bool indexInside = false;
    uint64_t lexEnd = 0;
};

// The header's fields that place the sections: each against the others and
// the file's length.
Frame CheckPlacement(Checker* c, const DbHeader& h) {
    Frame f;
    f.h = h;
    f.size = c->bytes.size;
    f.commonEnd = f.commonBegin + h.cwdlen;
    if (h.cwdlen == 0)
        c->Report(DbProblemKind::kCwdlen, 36, "cwdlen", "0", "at least 1, the closing byte");
    else if (f.commonEnd > f.size)
        c->Report(DbProblemKind::kCwdlen, 36, "cwdlen", Number(h.cwdlen),
                  "at most " + Number(f.size - f.commonBegin) + ", the bytes after the header");
    if (h.indofst != f.commonEnd)
        c->Report(DbProblemKind::kIndofst, 16, "indofst", Number(h.indofst), Number(f.commonEnd) + ", 48 + cwdlen");
    f.indexEnd = static_cast<uint64_t>(h.indofst) + static_cast<uint64_t>(h.nidxwds) * kDbIndexKeyLength;
    f.indexInside = Inside(c->bytes, h.indofst, f.indexEnd - h.indofst);
    if (!f.indexInside)
        c->Report(DbProblemKind::kNidxwds, 20, "nidxwds",
                  Number(h.nidxwds) + ", an index ending at " + Number(f.indexEnd),
                  "an index that ends inside the file of " + Number(f.size) + " bytes");
    const uint64_t wantLexofst = LexiconOffsetAfter(f.indexEnd);
    if (h.lexofst % kDbBlockLength != 0)
        c->Report(DbProblemKind::kLexofst, 8, "lexofst", Number(h.lexofst), "a multiple of 512");
    else if (h.lexofst != wantLexofst)
        c->Report(DbProblemKind::kLexofst, 8, "lexofst", Number(h.lexofst),
                  Number(wantLexofst) + ", the first multiple of 512 after the index's end at " + Number(f.indexEnd));
    if (h.lexlen == 0) c->Report(DbProblemKind::kLexlen, 12, "lexlen", "0", "at least 1, the closing byte");
    if (h.cwdmln > kDbMaxWordLength) c->Report(DbProblemKind::kCwdmln, 40, "cwdmln", Number(h.cwdmln), "at most 31");
    f.lexEnd = static_cast<uint64_t>(h.lexofst) + h.lexlen;
    if (f.size != f.lexEnd)
        c->Report(DbProblemKind::kFileLength, f.size < f.lexEnd ? f.size : f.lexEnd, "file length",
                  Number(f.size) + " bytes", Number(f.lexEnd) + " bytes, lexofst + lexlen");
    return f;
}

void CheckCommonWords(Checker* c, const Frame& f, SectionWalk* common) {
    if (f.h.cwdlen == 0 || f.commonBegin >= f.size) return;
    bool fileEnds = f.commonEnd > f.size;
    WalkSection(c, "common", f.commonBegin, fileEnds ? f.size : f.commonEnd, fileEnds, common, [](const DbEntry&) {});
}

// The alignment bytes between the index and the lexicon.
void CheckAlignment(Checker* c, const Frame& f) {
    if (!f.indexInside || f.indexEnd > f.h.lexofst) return;
    const unsigned char* data = c->bytes.data;
    uint64_t end = f.h.lexofst < f.size ? f.h.lexofst : f.size;
    uint64_t nonzero = 0, first = 0;
    for (uint64_t p = f.indexEnd; p < end; ++p)
        if (data[p] != 0 && nonzero++ == 0) first = p;
    if (nonzero > 0)
        c->Report(DbProblemKind::kAlignment, first, "alignment",
                  "byte " + ByteHex(data[first]) + " (" + Number(nonzero) + " nonzero bytes from " +
                      Number(f.indexEnd) + " to " + Number(end) + ")",
                  "0");
}

// The lexicon, its order and its index keys, in the one walk that reports.
void WalkLexicon(Checker* c, const Frame& f, SectionWalk* lexicon) {
    const DbHeader& h = f.h;
    if (h.lexlen == 0 || h.lexofst >= f.size) return;
    const DbBytes bytes = c->bytes;
    bool fileEnds = f.lexEnd > f.size;
    const DbEntry* previous = nullptr;
    DbEntry last;
    uint64_t lastBlock = 0;
    WalkSection(c, "lexicon", h.lexofst, fileEnds ? f.size : f.lexEnd, fileEnds, lexicon, [&](const DbEntry& e) {
        if (previous && CompareEntries(bytes, e, *previous) <= 0)
            c->Report(DbProblemKind::kOrder, e.offset, "lexicon order",
                      Quoted(e.word, e.length) + " after " + Quoted(previous->word, previous->length),
                      "a word that sorts after " + Quoted(previous->word, previous->length));
        uint64_t block = (e.offset - h.lexofst) / kDbBlockLength;
        if (!previous || block != lastBlock) {
            // The first entry that begins in this block: index key n.
            ++lexicon->blocksWithStart;
            lastBlock = block;
            unsigned char key[kDbIndexKeyLength];
            DbMakeIndexKey(e.word, e.length, key);
            if (f.indexInside && block < h.nidxwds) {
                uint64_t at = h.indofst + block * kDbIndexKeyLength;
                if (std::memcmp(bytes.data + at, key, kDbIndexKeyLength) != 0)
                    c->Report(DbProblemKind::kIndexKey, at, "index key " + Number(block),
                              Quoted(bytes.data + at, kDbIndexKeyLength),
                              Quoted(key, kDbIndexKeyLength) + ", the key of " + Quoted(e.word, e.length) + " at " +
                                  Number(e.offset) + ", the first entry of block " + Number(block));
            }
        }
        last = e;
        previous = &last;
    });
    if (lexicon->complete && f.indexInside && lexicon->blocksWithStart != h.nidxwds)
        c->Report(DbProblemKind::kNidxwds, 20, "nidxwds", Number(h.nidxwds),
                  Number(lexicon->blocksWithStart) + ", the blocks in which an entry begins");
}

// The fields that describe what the sections hold.
void CheckDescription(Checker* c, const DbHeader& h, const SectionWalk& common, const SectionWalk& lexicon) {
    if (common.complete && h.cwdmln != common.longest)
        c->Report(DbProblemKind::kCwdmln, 40, "cwdmln", Number(h.cwdmln),
                  Number(common.longest) + ", the longest common word");
    if (common.complete && lexicon.complete) {
        uint32_t want = common.extended || lexicon.extended ? kDbFlagExtendedAnsi : 0;
        if (h.flags != want)
            c->Report(DbProblemKind::kFlags, 44, "flags", Number(h.flags),
                      want ? "1, as some word holds a byte above 0x7F" : "0, as no word holds a byte above 0x7F");
    } else if (h.flags > kDbFlagExtendedAnsi) {
        c->Report(DbProblemKind::kFlags, 44, "flags", Number(h.flags), "0 or 1");
    }
}

DbSummary Summarize(const DbHeader& h, SectionWalk common, SectionWalk lexicon) {
    DbSummary summary;
    common.summary.extended = common.extended;
    common.summary.complete = common.complete;
    lexicon.summary.extended = lexicon.extended;
    lexicon.summary.complete = lexicon.complete;
    summary.common = common.summary;
    summary.lexicon = lexicon.summary;
    summary.blocks = lexicon.complete ? (uint64_t{h.lexlen} - 1 + kDbBlockLength - 1) / kDbBlockLength
                                      : lexicon.blocksWithStart;
    return summary;
}

}  // namespace

uint64_t DbCheck(DbBytes bytes, DbProblemSink sink, void* context, DbSummary* summary) {
    Checker c{bytes, sink, context};
    if (bytes.size < sizeof(DbHeader)) {
        c.Report(DbProblemKind::kFileTooShort, 0, "file length", Number(bytes.size) + " bytes",
                 "at least 48 bytes, the header");
        return c.count;
    }
    const DbHeader h = DecodeHeader(bytes.data);
    CheckHeaderConstants(&c, h);
    const Frame frame = CheckPlacement(&c, h);
    // Every word is looked up again, by the walk in runs as it goes.
    Refind refind;
    PrepareRefind(bytes, &refind);
    SectionWalk common;
    CheckCommonWords(&c, frame, &common);
    CheckAlignment(&c, frame);
    // A large file with a sound header is walked in runs on a few threads;
    // only when that leaves a doubt does the one walk report.
    SectionWalk lexicon;
    if (c.count != 0 || !WalkLexiconInRuns(bytes, h, &refind, &lexicon)) WalkLexicon(&c, frame, &lexicon);
    CheckDescription(&c, h, common, lexicon);
    if (summary) *summary = Summarize(h, common, lexicon);
    // The lookups count only on a file that passed everything else, as the
    // lookup relies on it.
    FinishRefind(&c, bytes, &refind);
    return c.count;
}
