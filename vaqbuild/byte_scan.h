// Vector helpers for scanning word lists, 32 bytes at a time: with SSE2,
// which every x86-64 processor has, or with AVX2 where a translation unit is
// built for it (VAQ_AVX2) and the processor has it (ProcessorHasAvx2).
// Where neither is there, the callers take their byte-by-byte paths, which
// give the same results.
//
// Everything here lives in a namespace of its instruction set, and so does
// every inline function built on it: the two builds of the pass code must
// never share one.
#pragma once

#include <cstdint>

#if defined(VAQ_AVX2)
#define VAQ_HAVE_SSE2 1
#define VAQ_ISA isa_avx2
#include <immintrin.h>
#elif defined(__SSE2__) || defined(_M_X64)
#define VAQ_HAVE_SSE2 1
#define VAQ_ISA isa_sse2
#include <emmintrin.h>
#else
#define VAQ_ISA isa_bytes
#endif

namespace VAQ_ISA {

#if defined(VAQ_AVX2)

using Bytes32 = __m256i;

inline Bytes32 Load32(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store32(unsigned char* p, Bytes32 v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
inline uint32_t Bits(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
inline __m256i Splat(unsigned char c) { return _mm256_set1_epi8(static_cast<char>(c)); }

inline uint32_t EqualMask(Bytes32 v, unsigned char c) { return Bits(_mm256_cmpeq_epi8(v, Splat(c))); }
inline uint32_t LowMask(Bytes32 v) { return Bits(_mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat(0x20)), Splat(0x20))); }
inline uint32_t DiffMask(Bytes32 a, Bytes32 b) { return ~Bits(_mm256_cmpeq_epi8(a, b)); }
inline uint32_t GreaterMask(Bytes32 a, Bytes32 b) { return ~Bits(_mm256_cmpeq_epi8(_mm256_max_epu8(b, a), b)); }
inline uint32_t HighMask(Bytes32 v) { return Bits(v); }
inline Bytes32 And32(Bytes32 a, Bytes32 b) { return _mm256_and_si256(a, b); }

// Blocks or'ed together, for whether any byte of them is above 0x7F.
using HighBytesSeen = __m256i;
inline HighBytesSeen NoHighBytes() { return _mm256_setzero_si256(); }
inline HighBytesSeen SeeHighBytes(HighBytesSeen seen, Bytes32 v) { return _mm256_or_si256(seen, v); }
inline bool AnyHighBytes(HighBytesSeen seen) { return Bits(seen) != 0; }

// The Windows-1252 folding of FoldChar by two table look-ups per byte: its
// high nibble picks a row of the code chart, its low nibble the columns of
// that row that hold upper-case letters.  A byte's class is one bit:
//   0x01 row 4, columns 1-F: A-O        0x02 row 5, columns 0-A: P-Z
//   0x04 row C, all columns: À-Ï        0x08 row D, but 7 and F: Ð-Þ less ×
//   0x10 row 8, columns A, C, E: Š Œ Ž  0x20 row 9, column F: Ÿ
// and the first four fold by 0x20, Š Œ Ž by 0x10 and Ÿ by 0x60.
inline Bytes32 Fold32(Bytes32 x) {
    const __m256i rows = _mm256_setr_epi8(0, 0, 0, 0, 0x01, 0x02, 0, 0, 0x10, 0x20, 0, 0, 0x04, 0x08, 0, 0,
                                          0, 0, 0, 0, 0x01, 0x02, 0, 0, 0x10, 0x20, 0, 0, 0x04, 0x08, 0, 0);
    const __m256i columns = _mm256_setr_epi8(0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x0F, 0x0F,
                                             0x1F, 0x0D, 0x1D, 0x0D, 0x1D, 0x25,
                                             0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x07, 0x0F, 0x0F,
                                             0x1F, 0x0D, 0x1D, 0x0D, 0x1D, 0x25);
    const __m256i byClassLow = _mm256_setr_epi8(0, 0x20, 0x20, 0, 0x20, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0x20, 0x20, 0, 0x20, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0);
    const __m256i byClassHigh = _mm256_setr_epi8(0, 0x10, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 0, 0x10, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibble = Splat(0x0F);
    __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    __m256i low = _mm256_and_si256(x, nibble);
    __m256i cls = _mm256_and_si256(_mm256_shuffle_epi8(rows, high), _mm256_shuffle_epi8(columns, low));
    __m256i add = _mm256_or_si256(
        _mm256_shuffle_epi8(byClassLow, cls),
        _mm256_shuffle_epi8(byClassHigh, _mm256_and_si256(_mm256_srli_epi16(cls, 4), nibble)));
    return _mm256_add_epi8(x, add);
}

#elif defined(VAQ_HAVE_SSE2)

struct Bytes32 {
    __m128i lo, hi;
};

inline Bytes32 Load32(const unsigned char* p) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16))};
}

inline void Store32(unsigned char* p, Bytes32 v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v.lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v.hi);
}

inline uint32_t Mask32(__m128i lo, __m128i hi) {
    return static_cast<uint32_t>(_mm_movemask_epi8(lo)) |
           static_cast<uint32_t>(_mm_movemask_epi8(hi)) << 16;
}

inline __m128i Splat(unsigned char c) { return _mm_set1_epi8(static_cast<char>(c)); }

// Bit i set where byte i equals c.
inline uint32_t EqualMask(Bytes32 v, unsigned char c) {
    return Mask32(_mm_cmpeq_epi8(v.lo, Splat(c)), _mm_cmpeq_epi8(v.hi, Splat(c)));
}

// Bit i set where byte i is 0x20 or below: a separator or a NUL.
inline uint32_t LowMask(Bytes32 v) {
    __m128i k = Splat(0x20);
    return Mask32(_mm_cmpeq_epi8(_mm_max_epu8(v.lo, k), k), _mm_cmpeq_epi8(_mm_max_epu8(v.hi, k), k));
}

// Bit i set where the bytes differ.
inline uint32_t DiffMask(Bytes32 a, Bytes32 b) {
    return ~Mask32(_mm_cmpeq_epi8(a.lo, b.lo), _mm_cmpeq_epi8(a.hi, b.hi));
}

// Bit i set where byte i of a is above byte i of b, unsigned.
inline uint32_t GreaterMask(Bytes32 a, Bytes32 b) {
    return ~Mask32(_mm_cmpeq_epi8(_mm_max_epu8(b.lo, a.lo), b.lo),
                   _mm_cmpeq_epi8(_mm_max_epu8(b.hi, a.hi), b.hi));
}

// DiffMask and GreaterMask of the first 16 bytes, the bits above 15 clear.
inline uint32_t DiffMask16(__m128i a, __m128i b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) ^ 0xFFFFu;
}

inline uint32_t GreaterMask16(__m128i a, __m128i b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(b, a), b))) ^ 0xFFFFu;
}

// Bit i set where byte i is above 0x7F.
inline uint32_t HighMask(Bytes32 v) { return Mask32(v.lo, v.hi); }

inline Bytes32 And32(Bytes32 a, Bytes32 b) { return {_mm_and_si128(a.lo, b.lo), _mm_and_si128(a.hi, b.hi)}; }

// Blocks or'ed together, for whether any byte of them is above 0x7F: both
// halves into one register, as the build without AVX2 has few to spare.
using HighBytesSeen = __m128i;
inline HighBytesSeen NoHighBytes() { return _mm_setzero_si128(); }
inline HighBytesSeen SeeHighBytes(HighBytesSeen seen, Bytes32 v) { return _mm_or_si128(seen, _mm_or_si128(v.lo, v.hi)); }
inline bool AnyHighBytes(HighBytesSeen seen) { return _mm_movemask_epi8(seen) != 0; }

// All-ones in the bytes from lo to hi, unsigned, for a range of fewer than
// 128 bytes: moved so that lo becomes -128, the range is one signed compare.
inline __m128i InRange(__m128i x, unsigned char lo, unsigned char hi) {
    __m128i moved = _mm_add_epi8(x, Splat(static_cast<unsigned char>(0x80 - lo)));
    return _mm_cmplt_epi8(moved, Splat(static_cast<unsigned char>(0x80 + (hi - lo) + 1)));
}

// What FoldChar adds to each of 16 bytes for the capitals of the two
// ranges most lists hold: A to Z, and 0xC0 to 0xDE but 0xD7, 0x20 each.
// No branch on whether any byte is above 0x7F: in mixed text that branch
// is a guess the processor gets wrong too often.
inline __m128i FoldAdd(__m128i x) {
    __m128i latin = _mm_andnot_si128(_mm_cmpeq_epi8(x, Splat(0xD7)), InRange(x, 0xC0, 0xDE));
    return _mm_and_si128(_mm_or_si128(InRange(x, 0x41, 0x5A), latin), Splat(0x20));
}

// The rest, for the bytes of 0x8A to 0x9F, which few lists hold at all:
// 0x8A, 0x8C and 0x8E fold by 0x10, 0x9F by 0x60.
inline __m128i RareFoldAdd(__m128i x) {
    __m128i even = _mm_cmpeq_epi8(_mm_and_si128(x, Splat(1)), _mm_setzero_si128());
    __m128i carons = _mm_and_si128(InRange(x, 0x8A, 0x8E), even);
    __m128i yuml = _mm_cmpeq_epi8(x, Splat(0x9F));
    return _mm_or_si128(_mm_and_si128(carons, Splat(0x10)), _mm_and_si128(yuml, Splat(0x60)));
}

// The Windows-1252 folding of FoldChar for 16 bytes, the rare bytes with
// it only where rare says that some byte may be one of them.
inline __m128i Fold16(__m128i x, bool rare) {
    __m128i add = FoldAdd(x);
    if (rare) add = _mm_or_si128(add, RareFoldAdd(x));
    return _mm_add_epi8(x, add);
}

// The same 32 bytes at once; the rare bytes only where some byte of the 32
// is one of them.
inline Bytes32 Fold32(Bytes32 v) {
    const bool rare = _mm_movemask_epi8(_mm_or_si128(InRange(v.lo, 0x8A, 0x9F), InRange(v.hi, 0x8A, 0x9F))) != 0;
    return {Fold16(v.lo, rare), Fold16(v.hi, rare)};
}

// The folding of Fold32 for the bytes [p, p + n) rounded up to whole 16,
// into out: where the lines are taken from folded bytes, a word's block is
// then a load.  The rare bytes are looked for 64 bytes at a time.
inline void FoldBytes(const unsigned char* p, unsigned char* out, uint32_t n) {
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64) {
        __m128i x[4], rare = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            rare = _mm_or_si128(rare, InRange(x[k], 0x8A, 0x9F));
        }
        const bool anyRare = _mm_movemask_epi8(rare) != 0;
        for (int k = 0; k < 4; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(out + i + 16 * k), Fold16(x[k], anyRare));
    }
    for (; i < n; i += 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + i), Fold16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), true));
}

#endif

#ifdef VAQ_HAVE_SSE2
// The masks of a 64-byte window: line ends, bytes of 0x20 or below
// (separators and NULs), and NULs.
struct WindowMasks {
    uint64_t lf, low, nul;
};

inline WindowMasks ScanWindow(const unsigned char* p) {
    Bytes32 a = Load32(p), b = Load32(p + 32);
    uint64_t lf = EqualMask(a, '\n') | static_cast<uint64_t>(EqualMask(b, '\n')) << 32;
    uint64_t nul = EqualMask(a, 0) | static_cast<uint64_t>(EqualMask(b, 0)) << 32;
    return {lf, LowMask(a) | static_cast<uint64_t>(LowMask(b)) << 32, nul};
}
#endif

// Index of the lowest set bit; 32 (64) when there is none.
inline uint32_t LowestBit(uint32_t mask) {
#if defined(VAQ_AVX2)
    return _tzcnt_u32(mask);
#elif defined(__GNUC__) || defined(__clang__)
    return mask ? static_cast<uint32_t>(__builtin_ctz(mask)) : 32;
#else
    uint32_t i = 0;
    while (i < 32 && !(mask >> i & 1)) ++i;
    return i;
#endif
}

inline uint32_t LowestBit64(uint64_t mask) {
#if defined(VAQ_AVX2)
    // Built with BMI, whose tzcnt gives 64 for no bit at all.
    return static_cast<uint32_t>(_tzcnt_u64(mask));
#elif defined(__GNUC__) || defined(__clang__)
    return mask ? static_cast<uint32_t>(__builtin_ctzll(mask)) : 64;
#else
    uint32_t i = 0;
    while (i < 64 && !(mask >> i & 1)) ++i;
    return i;
#endif
}

// Index of the lowest set bit of a mask that has one: without BMI, the
// test for an empty mask that LowestBit64 makes is an instruction or two
// on every line.
inline uint32_t LowestSetBit64(uint64_t mask) {
#if defined(VAQ_AVX2)
    return static_cast<uint32_t>(_tzcnt_u64(mask));
#elif defined(__GNUC__) || defined(__clang__)
    return static_cast<uint32_t>(__builtin_ctzll(mask));
#else
    return LowestBit64(mask);
#endif
}

}  // namespace VAQ_ISA
