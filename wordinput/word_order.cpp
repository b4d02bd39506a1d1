/*
 * Orders words by their first differing byte, keeps the previous word in one global, and prints an
 * out-of-order pair before ending the run.
 */
#include "wordinput/word_order.h"

#include <cstdio>

#include "build/errors.h"

PreviousWord g_previousWord = {{}, 0};

int32_t CompareWords(int32_t len1, const unsigned char* bytes1, int32_t len2,
                     const unsigned char* bytes2) {
    int32_t m = len1 < len2 ? len1 : len2;
    for (int32_t i = 0; i < m; ++i)
        if (bytes1[i] != bytes2[i]) return static_cast<int32_t>(bytes1[i]) - bytes2[i];
    // All shared bytes matched, so length decides: "car" against "cart" gives 3 - 4 = -1.
    return len1 - len2;
}

void ResetPreviousWord() {
    std::memset(g_previousWord.bytes, ' ', kDbMaxWordLength);
    g_previousWord.bytes[kDbMaxWordLength] = 0;
}

void ReportWordOutOfOrder(const PreviousWord* previous, const unsigned char* word, uint32_t wlen,
                          uint32_t lineCounter) {
    std::printf("Words not in alphabetical order.\n");
    // The precision stops each print at its length, so word needs no NUL; it must be an int, hence
    // the casts.
    std::printf("Word '%.*s' came before '%.*s'\n  at line %u of file %s\n",
                static_cast<int>(previous->length), previous->bytes, static_cast<int>(wlen), word,
                lineCounter, "VAQ_DICTIONARY.TXT");
    WaitAndExit();
}
