/*
 * Turns the dictionary's words into lexicon entries and index keys inside the mapped image,
 * through the cursors in g_db. Pass 1 writes keys at indptr and entries further on at dicptr,
 * which yields lexlen and nidxwds. WriteAlignment then moves dicptr back to just behind the last
 * key, and pass 2 reads the words again and writes the entries there. BuildLexicon ends by holding
 * the second pass's totals against the header.
 */
#include "database/lexicon.h"

#include <cstdio>
#include <cstring>

#include "build/errors.h"
#include "database/image.h"
#include "wordinput/word_order.h"

namespace {

constexpr const char* kDictionaryName = "VAQ_DICTIONARY.TXT";

// Block position and new-block flag of the current pass.
struct BlockState {
    uint32_t position;  // lexicon bytes written since the last block boundary
    bool newBlock;      // the next entry is the first to begin in a new block
    // Pass 1 counts the keys it writes, pass 2 the blocks that would get one.
    int32_t indexCount;
};

// The second pass starts again at the first word, so the order check must forget the last word of
// the first. newBlock starts true so that the first entry counts for block 0.
void StartPass(BlockState* b) {
    ResetPreviousWord();
    b->position = 0;
    b->newBlock = true;
    b->indexCount = 0;
    g_line.lineCounter = 0;
}

// Writes the entry of the word at the lexicon cursor and steps the block
// position over its bytes.  An entry is at most 32 bytes, so it crosses at
// most one block boundary.
inline void WriteEntry(BlockState* b, const unsigned char* word, uint32_t wlen) {
    unsigned char* p = g_db.dicptr;
    p[0] = static_cast<unsigned char>(wlen);
    std::memcpy(p + 1, word, wlen);
    g_db.dicptr = p + 1 + wlen;
    b->position += 1 + wlen;
    // The overshoot is kept: at position 500, a 20-letter word takes 21 bytes, giving 521, and the
    // next entry begins at 9 in the new block. The flag only waits for an entry, so a closing byte
    // on a boundary adds no key.
    if (b->position >= kDbBlockLength) {
        b->position -= kDbBlockLength;
        b->newBlock = true;
    }
}

void WriteIndexKey(const unsigned char* word, uint32_t wlen) {
    unsigned char* key = g_db.indptr;
    std::memset(key, ' ', kDbIndexKeyLength);
    std::memcpy(key, word, wlen < kDbIndexKeyLength ? wlen : kDbIndexKeyLength);
    g_db.indptr += kDbIndexKeyLength;
}

void WriteClosingByte() {
    EnsureImageRoom(g_db.dicptr, 1, kDictionaryName);
    *g_db.dicptr++ = 0;
}

void RunPass1(TextStream* stream) {
    BlockState b;
    StartPass(&b);
    // The gap of indexReserve bytes leaves room for the keys to grow while the entries are written
    // behind it.
    g_db.dicbase = g_db.dicptr = g_db.indptr + g_db.indexReserve;
    for (;;) {
        LineResult r = LineStep(stream, kLoopDictionaryPass1);
        if (r == kLineEndOfInput) break;
        if (r == kLineNoWord) continue;
        const unsigned char* word = LineWord();
        uint32_t wlen = g_line.wordLen;
        CheckWordOrder(word, wlen, g_line.lineCounter);
        // The index cursor stays behind the lexicon cursor, so this one
        // check covers both writes.
        EnsureImageRoom(g_db.dicptr, 1 + wlen, kDictionaryName);
        if (b.newBlock) {
            WriteIndexKey(word, wlen);
            b.newBlock = false;
            ++b.indexCount;
        }
        WriteEntry(&b, word, wlen);
    }
    WriteClosingByte();
    std::printf("1st pass. Line=%u\n", g_line.lineCounter);
    // Taken after the closing byte, so an empty dictionary gives 1.
    g_db.headerptr->lexlen = static_cast<uint32_t>(g_db.dicptr - g_db.dicbase);
    g_db.headerptr->nidxwds = static_cast<uint32_t>(b.indexCount);
}

void WriteAlignment() {
    g_db.dicptr = g_db.indptr;
    uint32_t offset = static_cast<uint32_t>(g_db.dicptr - g_db.lpDbMapBase);
    // An offset of 1024 gives 512, not 0.
    uint32_t padding = kDbBlockLength - offset % kDbBlockLength;
    EnsureImageRoom(g_db.dicptr, padding, kDictionaryName);
    // Entries of pass 1 may lie here, so the zeros must be written.
    std::memset(g_db.dicptr, 0, padding);
    g_db.dicptr += padding;
    g_db.dicbase = g_db.dicptr;
    g_db.headerptr->lexofst = static_cast<uint32_t>(g_db.dicptr - g_db.lpDbMapBase);
}

// Writes no keys; its block count is returned for comparison with nidxwds.
int32_t RunPass2(TextStream* stream) {
    BlockState b;
    StartPass(&b);
    for (;;) {
        LineResult r = LineStep(stream, kLoopDictionaryPass2);
        if (r == kLineEndOfInput) break;
        if (r == kLineNoWord) continue;
        const unsigned char* word = LineWord();
        uint32_t wlen = g_line.wordLen;
        CheckWordOrder(word, wlen, g_line.lineCounter);
        EnsureImageRoom(g_db.dicptr, 1 + wlen, kDictionaryName);
        if (b.newBlock) {
            b.newBlock = false;
            ++b.indexCount;
        }
        MarkExtendedAnsi(word, wlen);
        WriteEntry(&b, word, wlen);
    }
    WriteClosingByte();
    std::printf("2nd pass. Line=%u\n", g_line.lineCounter);
    return b.indexCount;
}

}  // namespace

void BuildLexicon(TextStream* stream) {
    RunPass1(stream);
    CloseTextStream(stream);
    OpenTextStream(stream, kDictionaryName, "Error reopening main lexical file %s.\n");
    WriteAlignment();
    int32_t nidxwd = RunPass2(stream);
    CloseTextStream(stream);

    const DbHeader* h = g_db.headerptr;
    int32_t length = static_cast<int32_t>(g_db.dicptr - g_db.dicbase);
    if (h->lexlen != static_cast<uint32_t>(length)) {
        std::fprintf(stderr,
                     "Error: 2nd pass lexlen didn't match first pass.\n"
                     "headerptr->lexlen=%#x, (int32)(dicptr - dicbase)=%#x\n",
                     h->lexlen, static_cast<unsigned>(length));
        WaitAndExit();
    }
    // The keys come from pass 1 and the entries from pass 2, so a differing count means that the
    // index does not fit the lexicon.
    if (h->nidxwds != static_cast<uint32_t>(nidxwd)) {
        std::fprintf(stderr,
                     "Error: 2nd pass nidxwds didn't match first pass.\n"
                     "headerptr->nidxwds=%u, nidxwd=%u\n",
                     h->nidxwds, static_cast<unsigned>(nidxwd));
        WaitAndExit();
    }
}
