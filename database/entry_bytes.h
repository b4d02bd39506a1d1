// The bytes of entries judged 16 at a time, where the processor has SSE2
// (every x86-64 one): which are no word's bytes, and which may be.
#pragma once

#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

namespace entry_bytes {

inline __m128i Flipped(int byte) { return _mm_set1_epi8(static_cast<char>(byte ^ 0x80)); }

// lo <= byte <= hi, of the bytes y with their top bit flipped.
inline __m128i InRange(__m128i y, int lo, int hi) {
    return _mm_and_si128(_mm_cmpgt_epi8(y, Flipped(lo - 1)), _mm_cmplt_epi8(y, Flipped(hi + 1)));
}

// The bytes no stored word holds, of the bytes y with their top bit
// flipped (so that signed comparisons order them as unsigned ones do):
// those at or below 0x20, and the capitals that FoldChar changes (A to Z,
// 0xC0 to 0xDE but 0xD7, and 0x8A, 0x8C, 0x8E, 0x9F).
inline __m128i NoWordBytes(__m128i y) {
    auto is = [&](int byte) { return _mm_cmpeq_epi8(y, Flipped(byte)); };
    __m128i bad = _mm_cmplt_epi8(y, Flipped(0x21));
    bad = _mm_or_si128(bad, InRange(y, 0x41, 0x5A));
    bad = _mm_or_si128(bad, _mm_andnot_si128(is(0xD7), InRange(y, 0xC0, 0xDE)));
    return _mm_or_si128(bad, _mm_or_si128(_mm_or_si128(is(0x8A), is(0x8C)), _mm_or_si128(is(0x8E), is(0x9F))));
}

// A few operations fewer than NoWordBytes, for the bytes of a sound file:
// every byte no stored word holds but the length bytes (0x01 to 0x1F) is
// among these, which are 0x00, 0x20 and the rows whose top three bits are
// 010, 100 or 110 (0x40 to 0x5F, 0x80 to 0x9F, 0xC0 to 0xDF), where
// every capital is; a word seldom holds one of the others there.
inline __m128i Doubtful(__m128i v) {
    const __m128i rows = _mm_or_si128(
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x60)), _mm_set1_epi8(0x40)),
        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))), _mm_set1_epi8(static_cast<char>(0x80))));
    return _mm_or_si128(rows, _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xDF))), _mm_setzero_si128()));
}

inline __m128i Load(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline __m128i TopFlipped(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8(static_cast<char>(0x80))); }

inline uint32_t NoWordMask(const unsigned char* p) {
    return static_cast<uint32_t>(_mm_movemask_epi8(NoWordBytes(TopFlipped(Load(p)))));
}

}  // namespace entry_bytes
#endif
