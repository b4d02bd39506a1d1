// The entries of a section, one after the other, the runs of them that a
// copy of the section takes at once, and what a walk of them sums up.
#include "database/reader_parts.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
using namespace entry_bytes;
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

bool DbIsStoredEntry(DbBytes bytes, const DbEntry& e) {
#if defined(__SSE2__) || defined(_M_X64)
    const uint64_t at = e.offset + 1;
    if (bytes.size >= 32 && at <= bytes.size - 32) {
        const uint32_t inWord = e.length >= 32 ? ~0u : (1u << e.length) - 1;
        return ((NoWordMask(e.word) | NoWordMask(e.word + 16) << 16) & inWord) == 0;
    }
#else
    (void)bytes;
#endif
    return DbIsStoredWord(e.word, e.length);
}

size_t DbStoredLines(DbBytes bytes, DbCursor* cursor, unsigned char* out, size_t room) {
    const uint64_t end = cursor->end < bytes.size ? cursor->end : bytes.size;
    const uint64_t start = cursor->at;
    // The closing byte, and an entry that would run to it or past it, are
    // DbNextEntry's to tell.
    if (start + 1 >= end || bytes.data[start] == 0 || bytes.data[start] > kDbMaxWordLength) return 0;
    uint64_t limit = end - 1;
    if (limit - (start + 1) > room) limit = start + 1 + room;
    const unsigned char* in = bytes.data;
    // The length byte of the last entry whose end has been seen sound: the
    // run so far ends there.
    uint64_t last = start;
#if defined(__SSE2__) || defined(_M_X64)
    // Each byte goes out as it is, a length byte as the line end of the
    // word before it.  A run of sound entries is one whose bytes below 0x20
    // are all length bytes (1 to 31), each the length of the stretch up to
    // the next, and whose other bytes a stored word may hold.  64 bytes at
    // a time: their line ends and their bad bytes as 64-bit masks, and each
    // line end held against the length byte before it with no branch on the
    // outcome; a block with a bad byte or a wrong length is gone through
    // again, entry by entry, to end the run there.
    for (uint64_t at = start + 1; at + 64 <= limit; at += 64) {
        uint64_t ends = 0, bad = 0;
        __m128i doubt = _mm_setzero_si128();
        for (unsigned k = 0; k < 4; ++k) {
            const __m128i v = Load(in + at + 16 * k);
            const __m128i lengths = InRange(TopFlipped(v), 0x01, 0x1F);
            const __m128i lines =
                _mm_or_si128(_mm_andnot_si128(lengths, v), _mm_and_si128(lengths, _mm_set1_epi8('\n')));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (at + 16 * k - start - 1)), lines);
            ends |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(lengths))) << (16 * k);
            doubt = _mm_or_si128(doubt, Doubtful(v));
        }
        // The exact judgement only where some byte is in doubt.
        if (_mm_movemask_epi8(doubt) != 0)
            for (unsigned k = 0; k < 4; ++k)
                bad |= static_cast<uint64_t>(static_cast<uint32_t>(
                           _mm_movemask_epi8(NoWordBytes(TopFlipped(Load(in + at + 16 * k))))))
                       << (16 * k);
        bad &= ~ends;
        if (bad == 0) {
            uint64_t wrong = 0, reached = last;
            for (uint64_t e = ends; e; e &= e - 1) {
                const uint64_t next = at + static_cast<uint64_t>(std::countr_zero(e));
                wrong |= (reached + 1 + in[reached]) ^ next;
                reached = next;
            }
            if (wrong == 0) {
                last = reached;
                continue;
            }
        }
        // Only the entries that end before the first bad byte.
        if (bad) ends &= (bad & (0u - bad)) - 1;
        for (; ends; ends &= ends - 1) {
            const uint64_t next = at + static_cast<uint64_t>(std::countr_zero(ends));
            if (last + 1 + in[last] != next) break;
            last = next;
        }
        break;
    }
#else
    // One entry at a time, judged a byte at a time.
    for (;;) {
        const unsigned length = in[last];
        if (length == 0 || length > kDbMaxWordLength || last + 1 + length >= limit ||
            !DbIsStoredWord(in + last + 1, length))
            break;
        std::memcpy(out + (last - start), in + last + 1, length);
        out[last - start + length] = '\n';
        last += 1 + length;
    }
#endif
    cursor->at = last;
    return static_cast<size_t>(last - start);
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
