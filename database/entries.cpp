// The entries of a section, one after the other, and what a walk of them
// sums up.
#include "database/reader_parts.h"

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
    return (WordClasses(word, length) & (kNoWordByte | kUpperCase)) == 0;
}

DbSummary DbSummarize(DbBytes bytes, const DbLayout& layout) {
    DbSummary s;
    auto walk = [&](DbCursor cur, DbSectionSummary* section, uint64_t* lastEnd) {
        DbEntry e;
        DbEntryStatus status;
        while ((status = DbNextEntry(bytes, &cur, &e)) == DbEntryStatus::kEntry) {
            section->Add(e.length);
            if (WordClasses(e.word, e.length) & kExtended) section->extended = true;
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
