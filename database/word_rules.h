// The two rules every word obeys wherever it is read, written or looked up:
// its case folding and its order.  Pure functions, with no console output,
// so that the database reader can share them with the builder.
#pragma once

#include <cstdint>

// Maps each upper-case letter of Windows-1252 to its lower-case letter; every
// other byte stays.  Folding never turns a byte above 0x20 into one at or
// below it, so it never moves a word boundary.
unsigned char FoldChar(unsigned char c);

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
