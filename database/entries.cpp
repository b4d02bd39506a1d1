// The entries of a section, one after the other, and what a walk of them
// sums up.
#include "database/reader_parts.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

bool DbIsStoredEntry(DbBytes bytes, const DbEntry& e) {
#if defined(__SSE2__) || defined(_M_X64)
    const uint64_t at = e.offset + 1;
    if (bytes.size >= 32 && at <= bytes.size - 32) {
        // The bytes no stored word holds, by comparisons on 16 bytes at a
        // time: those at or below 0x20, and the capitals that FoldChar
        // changes (A to Z, 0xC0 to 0xDE but 0xD7, and 0x8A, 0x8C, 0x8E,
        // 0x9F).  With the top bit flipped, signed comparisons order the
        // bytes as unsigned ones do.
        auto badOf = [](const unsigned char* p) {
            const __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                            _mm_set1_epi8(static_cast<char>(0x80)));
            auto flipped = [](int byte) { return _mm_set1_epi8(static_cast<char>(byte ^ 0x80)); };
            auto in = [&](int lo, int hi) {  // lo <= byte <= hi
                return _mm_and_si128(_mm_cmpgt_epi8(y, flipped(lo - 1)), _mm_cmplt_epi8(y, flipped(hi + 1)));
            };
            auto is = [&](int byte) { return _mm_cmpeq_epi8(y, flipped(byte)); };
            __m128i bad = _mm_cmplt_epi8(y, flipped(0x21));
            bad = _mm_or_si128(bad, in(0x41, 0x5A));
            bad = _mm_or_si128(bad, _mm_andnot_si128(is(0xD7), in(0xC0, 0xDE)));
            bad = _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(is(0x8A), is(0x8C)), _mm_or_si128(is(0x8E), is(0x9F))));
            return static_cast<uint32_t>(_mm_movemask_epi8(bad));
        };
        const uint32_t inWord = e.length >= 32 ? ~0u : (1u << e.length) - 1;
        return ((badOf(e.word) | badOf(e.word + 16) << 16) & inWord) == 0;
    }
#else
    (void)bytes;
#endif
    return DbIsStoredWord(e.word, e.length);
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
