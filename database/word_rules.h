// The two rules every word obeys wherever it is read, written or looked up:
// its case folding and its order.  Pure functions, with no console output,
// so that the database reader can share them with the builder.
#pragma once

#include <array>
#include <cstdint>

namespace word_rules_detail {

constexpr unsigned char FoldByte(unsigned c) {
    if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE))
        return static_cast<unsigned char>(c + 0x20);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
    if (c == 0x9F) return 0xFF;
    return static_cast<unsigned char>(c);
}

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = FoldByte(c);
    return table;
}

}  // namespace word_rules_detail

// The folding as a table, one look-up a byte: the lookups, the checks and
// the list engines fold every byte of millions of words.
inline constexpr std::array<unsigned char, 256> kFoldTable = word_rules_detail::MakeFoldTable();

// Maps each upper-case letter of Windows-1252 to its lower-case letter; every
// other byte stays.  Folding never turns a byte above 0x20 into one at or
// below it, so it never moves a word boundary.
inline unsigned char FoldChar(unsigned char c) { return kFoldTable[c]; }

// Above 0 when the first string sorts after the second, 0 when they are
// equal, below 0 when it sorts before; a prefix sorts before the longer word.
// Plain unsigned byte order: no locale takes part, and every byte above 0x7F
// sorts after 'z'.  Inline: the walks of a whole lexicon (diff, lint)
// compare every word with the one before.
inline int32_t CompareWords(int32_t len1, const unsigned char* bytes1, int32_t len2,
                            const unsigned char* bytes2) {
    int32_t m = len1 < len2 ? len1 : len2;
    for (int32_t i = 0; i < m; ++i)
        if (bytes1[i] != bytes2[i]) return static_cast<int32_t>(bytes1[i]) - bytes2[i];
    return len1 - len2;
}
