// The order rule of the dictionary: every word of a pass sorts strictly
// after the word before it, in plain unsigned byte order of the folded bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "database/word_limits.h"
#include "database/word_rules.h"
#include "vaqbuild/byte_scan.h"

// The last word accepted in the current pass, as folded bytes.
struct PreviousWord {
    alignas(16) unsigned char bytes[kDbMaxWordLength + 1];
    int32_t length;
};

// The previous word of the dictionary passes.  A pass may work on a copy and
// store it back at its end.
extern PreviousWord g_previousWord;

// Called at the start of each dictionary pass.  Fills the word with blanks
// and keeps its length, so a pass starts against blanks (or against length 0
// before the first pass); either way its first word sorts higher.
void ResetPreviousWord();

// Reports the word out of order after the previous word and ends the run.
[[noreturn]] void ReportWordOutOfOrder(const PreviousWord* previous, const unsigned char* word,
                                       uint32_t wlen, uint32_t lineCounter);

namespace VAQ_ISA {

#ifdef VAQ_HAVE_SSE2
// Whether a word sorts strictly after the word before it, both as blocks of
// their 32 folded bytes and their lengths: CompareWords on one block,
// without branches.  The first byte that differs within the shorter word
// decides; when there is none, the longer word sorts after.
inline bool BlockSortsAfter(Bytes32 before, int32_t beforeLength, Bytes32 current, int32_t length) {
    int32_t m = length < beforeLength ? length : beforeLength;
#ifdef VAQ_AVX2
    uint32_t differ = DiffMask(current, before);
    uint32_t greater = GreaterMask(current, before);
#else
    // Only the first m bytes count, and in most lists one of two words is
    // no longer than 16: then the first halves of the blocks are enough.
    uint32_t differ, greater;
    if (m <= 16) {
        differ = DiffMask16(current.lo, before.lo);
        greater = GreaterMask16(current.lo, before.lo);
    } else {
        differ = DiffMask(current, before);
        greater = GreaterMask(current, before);
    }
#endif
    differ &= (1u << m) - 1;
    uint32_t first = differ & (0u - differ);
    // A prefix before its longer word is common in a dictionary and comes
    // in no pattern the processor could learn, so both outcomes are
    // computed and combined.
    uint32_t byLength = static_cast<uint32_t>(length > beforeLength) & static_cast<uint32_t>(differ == 0);
    return ((greater & first) | byLength) != 0;
}

// A word's block with every byte past its wlen bytes cleared.  No word byte
// is 0x20 or below, so two cleared blocks sort as their words do in plain
// byte order over all 32 bytes: where the shorter word ends, its zero meets
// a byte of the longer one.  That leaves one compare with no lengths in it.
alignas(64) inline constexpr unsigned char kWordBytesMask[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

inline Bytes32 ClearPastWord(Bytes32 block, uint32_t wlen) {
    return And32(block, Load32(kWordBytesMask + 32 - wlen));
}

// BlockSortsAfter for two cleared blocks.
inline bool ClearedBlockSortsAfter(Bytes32 before, Bytes32 current) {
#ifdef VAQ_AVX2
    uint32_t differ = DiffMask(current, before);
    uint32_t greater = GreaterMask(current, before);
#else
    // Two words of a list seldom agree in their first 16 bytes: then
    // the first halves decide.
    uint32_t differ = DiffMask16(current.lo, before.lo), greater;
    if (differ != 0) {
        greater = GreaterMask16(current.lo, before.lo);
    } else {
        differ = DiffMask16(current.hi, before.hi) << 16;
        greater = GreaterMask16(current.hi, before.hi) << 16;
    }
#endif
    return (greater & differ & (0u - differ)) != 0;
}
#endif

// Whether the word sorts strictly after the previous word.  The 32 bytes
// from word on must be readable.
inline bool SortsAfter(const PreviousWord* previous, const unsigned char* word, uint32_t wlen) {
    int32_t len = static_cast<int32_t>(wlen);
#ifdef VAQ_HAVE_SSE2
    return BlockSortsAfter(Load32(previous->bytes), previous->length, Load32(word), len);
#else
    return CompareWords(len, word, previous->length, previous->bytes) > 0;
#endif
}

// Makes the word the previous word.  The 32 bytes from word on must be
// readable.
inline void AcceptWord(PreviousWord* previous, const unsigned char* word, uint32_t wlen) {
#ifdef VAQ_HAVE_SSE2
    Store32(previous->bytes, Load32(word));
#else
    std::memcpy(previous->bytes, word, wlen);
#endif
    previous->length = static_cast<int32_t>(wlen);
}

// Accepts the word as the new previous word, or reports the pair out of
// order, naming lineCounter, and ends the run through WaitAndExit.  The 32
// bytes from word on must be readable.
inline void CheckWordOrder(PreviousWord* previous, const unsigned char* word, uint32_t wlen,
                           uint32_t lineCounter) {
    if (!SortsAfter(previous, word, wlen)) ReportWordOutOfOrder(previous, word, wlen, lineCounter);
    AcceptWord(previous, word, wlen);
}

}  // namespace VAQ_ISA
