// The output file "VAQDIC.DIC" and its read/write mapped image.  The section
// builders write straight into the image through its cursors; the file is
// cut to the length written at the end.
#pragma once

#include <cstdint>
#include <cstring>

#include "database/format.h"
#include "platform/platform.h"
#include "vaqbuild/byte_scan.h"

struct DbImage {
    PlatFile hDbFile;
    PlatMapping hDbFileMap;
    unsigned char* lpDbMapBase;
    DbHeader* headerptr;       // lpDbMapBase seen as the header
    uint32_t size;             // S, fixed before the file is created
    uint32_t indexReserve;     // R, room kept for the index ahead of the pass-1 lexicon
    unsigned char* cwdptr;     // common-words cursor
    unsigned char* indptr;     // index cursor
    unsigned char* dicptr;     // lexicon cursor
    unsigned char* dicbase;    // start of the lexicon of the current pass
};
extern DbImage g_db;

// The largest image, and so the largest input, that 32-bit offsets describe.
constexpr uint64_t kDbMaxImageSize = 0xFFFFFFFFu;

// R = 6 * (D / 512 + 512): an index key for every block the lexicon of a
// dictionary of D bytes can fill, and 512 to spare.
uint64_t IndexReserveFor(uint64_t dictionarySize);

// S = C + R + 560 + D + 1024: the header and the common words (at most 2
// bytes more than their file), the index reserve and the pass-1 lexicon (at
// most D + 2 bytes), with room to spare.  Computed in 64 bits so that the
// caller can refuse an image that 32-bit offsets cannot describe.
uint64_t ImageSizeFor(uint64_t dictionarySize, uint64_t commonWordsSize);

// The largest dictionary, and the largest common-words file, that the image
// can be made for when the other input is empty.
uint64_t LargestDictionarySize();
uint64_t LargestCommonWordsSize();

// Computes R and S, creates the file (it must not exist), maps it and writes
// the constant header fields.  Ends the run on any failure.
void CreateImage(uint64_t dictionarySize, uint64_t commonWordsSize);

// Ends the run with a clear report when n bytes at cursor would pass the end
// of the image: grownFile has grown since it was measured.
void EnsureImageRoom(const unsigned char* cursor, uint32_t n, const char* grownFile);

namespace VAQ_ISA {

#ifdef VAQ_HAVE_SSE2
// The bytes above 0x7F of a word held as the block of its 32 bytes, as bits.
inline uint32_t HighBytes(Bytes32 block, uint32_t wlen) { return HighMask(block) & ((1u << wlen) - 1); }
#endif

// The Extended_ANSI_Guessing flag when the word holds a byte above 0x7F,
// else 0; MarkExtendedAnsi sets it in the header.  The flag is only ever
// set: the zeroed image holds it clear.  Without a branch, which mixed text
// would make a poor guess.  The 32 bytes from word on must be readable.
inline uint32_t ExtendedAnsiFlag(const unsigned char* word, uint32_t wlen) {
#ifdef VAQ_HAVE_SSE2
    uint32_t high = HighBytes(Load32(word), wlen);
#else
    uint32_t high = 0;
    for (uint32_t i = 0; i < wlen; ++i) high |= word[i] & 0x80;
#endif
    return high != 0 ? kDbFlagExtendedAnsi : 0;
}

inline void MarkExtendedAnsi(DbHeader* header, const unsigned char* word, uint32_t wlen) {
    header->flags |= ExtendedAnsiFlag(word, wlen);
}

// Copies n bytes from outside the image into it, as the parts' entries are
// copied.  The image's fresh pages were zeroed long before, so the caches no
// longer hold them, and a store into a line they do not hold first reads it
// from memory; nothing reads these bytes again for a while.  So the bulk
// goes by stores that pass the caches by.  (Pass 2's move is no such case:
// the lines it stores to are those it has just read.)
inline void CopyIntoImage(unsigned char* dst, const unsigned char* src, size_t n) {
#ifdef VAQ_HAVE_SSE2
    if (n >= 256) {
        const size_t head = (0u - reinterpret_cast<uintptr_t>(dst)) & 15;
        std::memcpy(dst, src, head);
        dst += head;
        src += head;
        n -= head;
        for (; n >= 64; n -= 64, dst += 64, src += 64)
            for (int k = 0; k < 4; ++k)
                _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 16 * k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16 * k)));
        _mm_sfence();
    }
#endif
    std::memcpy(dst, src, n);
}

}  // namespace VAQ_ISA

// Unmaps the image, cuts the file at the lexicon cursor and closes it.  Ends
// the run on any failure.
void FinishImage();
