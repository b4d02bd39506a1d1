// What the two files of the dictionary passes share in each instruction-set
// build: the state of a pass, the two steps on it that pass 1 in parts takes
// as the single loop takes them, and pass 1 in parts itself.
// lexicon_passes.cpp holds the passes, pass1_parts.cpp pass 1 in parts;
// only those two include this.
#pragma once

#include <cstdint>

#include "database/format.h"
#include "vaqbuild/lexicon_passes.h"
#include "vaqbuild/line_reader.h"
#include "vaqbuild/word_order.h"

// A pass is one loop over millions of lines: everything it calls is worth
// having inline, where its state stays in registers.
#if defined(__GNUC__) || defined(__clang__)
#define VAQ_FLATTEN __attribute__((flatten))
#else
#define VAQ_FLATTEN
#endif

namespace VAQ_ISA {

// The state of one dictionary pass.  It is kept in locals while the pass
// runs, so that the writes into the image, which may alias anything, do not
// force it back and forth through memory; it goes back to g_db at the end.
struct Pass {
    unsigned char* dicptr;   // lexicon cursor
    unsigned char* indptr;   // index cursor, pass 1 only
    uint32_t position;       // lexicon bytes written since the last block boundary
    bool newBlock;           // the next entry is the first to begin in a new block
    int32_t indexCount;
    PreviousWord previous;
    // Pass 2 only: the pass-1 entry at the same lexicon offset, the end of
    // the pass-1 entries, the line of the first word that differs (0 while
    // none does), and the entry written last.
    const unsigned char* earlier;
    const unsigned char* earlierEnd;
    uint32_t firstDifferentLine;
    const unsigned char* lastEntry;
    // The end of the image and the header, here so that they stay in
    // registers too.
    const unsigned char* imageEnd;
    DbHeader* header;
    // Pass 1 only: how far the index may reach (see IndexLimit), and the
    // Extended_ANSI_Guessing flag of the words so far, only noted for pass 2:
    // the header's flag is set by pass 2 (and the common words) alone.
    const unsigned char* indexEnd;
    uint32_t extended;
};

// Writes the index key of a word, its first six bytes blank-padded, at the
// index cursor; ends the run when the index is full.
void WriteIndexKey(Pass* pass, const unsigned char* word, uint32_t wlen);

// Notes the state of pass 1 right before a refill, and the digest of the
// refill before it.
void MarkRefill(const Pass& pass, const TextStream* stream, uint32_t line);

// The second buffer a pass's stream reads ahead into, zero at first (see
// kTextBufferLength); allocated at the first call, nullptr when there is no
// memory for it, and the pass then reads as it goes.
unsigned char* ReadAheadBuffer();

#ifdef VAQ_HAVE_SSE2
// Takes the reads of pass 1 in parts while they are whole and sound.
// Returns the line counter where it stops: at the start, when it made no
// read, or right after a refill that the single loop takes on from.
uint32_t RunPass1InParts(TextStream* stream, Pass* pass, const LexiconSettings& settings);
#endif

}  // namespace VAQ_ISA
