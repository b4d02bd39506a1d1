/*
 * Keeps the word that the next one must sort after, and ends the run when a word does not.
 */
#include "vaqbuild/word_order.h"

#include <cstdio>

#include "vaqbuild/run_end.h"
#include "vaqbuild/file_names.h"

PreviousWord g_previousWord = {{}, 0};

void ResetPreviousWord() {
    std::memset(g_previousWord.bytes, ' ', kDbMaxWordLength);
    g_previousWord.bytes[kDbMaxWordLength] = 0;
}

void ReportWordOutOfOrder(const PreviousWord* previous, const unsigned char* word, uint32_t wlen,
                          uint32_t lineCounter) {
    std::printf("Words not in alphabetical order.\n");
    // The lengths bound both words: AcceptWord may store a whole block of 32 bytes, so other bytes
    // can follow the word.
    std::printf("Word '%.*s' came before '%.*s'\n  at line %u of file %s\n",
                static_cast<int>(previous->length), previous->bytes, static_cast<int>(wlen), word,
                lineCounter, kDictionaryName);
    WaitAndExit();
}
