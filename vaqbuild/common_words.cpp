/*
 * Packs the common words into the image as one length byte followed by the word, with a zero byte
 * closing the section. The header fields are filled in only once the stream is read to its end, as
 * they follow from the final cursor.
 */
#include "vaqbuild/common_words.h"

#include <cstdio>
#include <cstring>

#include "vaqbuild/image.h"
#include "vaqbuild/file_names.h"

namespace {
}

void BuildCommonWords(TextStream* stream) {
    int32_t count = 0;
    uint32_t longest = 0;
    unsigned char* cursor = g_db.cwdptr;
    VAQ_ISA::ReadWords(stream, kLoopCommonWords, [&](const unsigned char* word, uint32_t wlen, uint32_t) {
        // The entry and, at worst, the closing byte after it.
        EnsureImageRoom(cursor, wlen + 2, kCommonWordsName);
        if (wlen > longest) longest = wlen;
        *cursor++ = static_cast<unsigned char>(wlen);
        VAQ_ISA::MarkExtendedAnsi(g_db.headerptr, word, wlen);
        std::memcpy(cursor, word, wlen);
        cursor += wlen;
        ++count;
    });
    EnsureImageRoom(cursor, 1, kCommonWordsName);
    *cursor++ = 0;
    CloseTextStream(stream);
    std::printf("Number of common words: %d.\nMaximum common word length: %u.\n", count, longest);

    DbHeader* h = g_db.headerptr;
    // The closing byte counts: "a" and "the" give 2 + 4 + 1 = 7, and an empty list gives 1.
    h->cwdlen = static_cast<uint32_t>(cursor - (g_db.lpDbMapBase + kDbCommonWordsOffset));
    h->cwdmln = longest;
    h->indofst = static_cast<uint32_t>(cursor - g_db.lpDbMapBase);
    g_db.cwdptr = cursor;
    g_db.indptr = cursor;
}
