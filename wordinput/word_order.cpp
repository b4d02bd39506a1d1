#include "wordinput/word_order.h"

#include <cstdio>
#include <cstring>

#include "build/errors.h"
#include "database/format.h"

namespace {

// The last word accepted in the current pass.  The reset fills it with
// blanks and keeps its length, so a pass starts against blanks (or against
// length 0 before the first pass); either way its first word sorts higher.
unsigned char g_previousWord[kDbMaxWordLength + 1];
int32_t g_previousLength = 0;

}  // namespace

int32_t CompareWords(int32_t len1, const unsigned char* bytes1, int32_t len2,
                     const unsigned char* bytes2) {
    int32_t m = len1 < len2 ? len1 : len2;
    for (int32_t i = 0; i < m; ++i)
        if (bytes1[i] != bytes2[i]) return static_cast<int32_t>(bytes1[i]) - bytes2[i];
    return len1 - len2;
}

void ResetPreviousWord() {
    std::memset(g_previousWord, ' ', kDbMaxWordLength);
    g_previousWord[kDbMaxWordLength] = 0;
}

void CheckWordOrder(const unsigned char* word, uint32_t wlen, uint32_t lineCounter) {
    int32_t len = static_cast<int32_t>(wlen);
    if (CompareWords(len, word, g_previousLength, g_previousWord) <= 0) {
        std::printf("Words not in alphabetical order.\n");
        std::printf("Word '%.*s' came before '%.*s'\n  at line %u of file %s\n",
                    static_cast<int>(g_previousLength), g_previousWord, static_cast<int>(wlen), word,
                    lineCounter, "VAQ_DICTIONARY.TXT");
        WaitAndExit();
    }
    std::memcpy(g_previousWord, word, wlen);
    g_previousLength = len;
}
