// What the two instruction-set builds of the dictionary passes share:
// lexicon_passes.cpp and pass1_parts.cpp are compiled once as they are and
// once for AVX2, each build in its own namespace (isa_sse2 and isa_avx2,
// named by byte_scan.h), and BuildLexicon in lexicon.cpp chooses one at run
// time.  Only the two builds and lexicon.cpp include this.
#pragma once

#include <cstdint>

#include "database/format.h"
#include "vaqbuild/lexicon.h"
#include "vaqbuild/line_reader.h"

// What pass 1 knew right before each of its refills: where its parsing
// stood, enough for pass 2 to take up parsing at that refill, and the digest
// of what the refill read.
struct RefillMark {
    ReadDigest digest;
    uint32_t line;           // lines taken before the refill
    uint32_t lexiconLength;  // pass-1 lexicon bytes written before it
    int32_t indexCount;
    uint16_t position;       // block position
    uint8_t kept;            // unread bytes the refill kept, at most a line and a byte
    bool newBlock;
    uint8_t lastLength;      // length of the last entry written, if any
    uint8_t extended;        // Extended_ANSI_Guessing of the words before it
    // What the 32-byte write of the last entry left past the lexicon cursor
    // (tailLength bytes; 0 when there is no entry or it was written exactly).
    uint8_t tailLength;
    unsigned char tail[kDbMaxWordLength + 1];
};

// A dictionary the database can hold takes at most 2^32 / 2^18 full reads,
// so a fixed table holds the marks of any pass 1 on a file system that
// fills every read; past it (reads that come back short) pass 2 parses in
// full.  Untouched entries cost no memory.
constexpr uint32_t kRefillMarkCapacity = static_cast<uint32_t>((uint64_t{1} << 32) / kTextReadLength) + 64;

struct RefillJournal {
    uint32_t count;       // refills of pass 1, also those past the table
    uint32_t limit;       // marks pass 1 may note: the settings' limit, at most the table's size
    uint32_t extended;    // Extended_ANSI_Guessing of all its words
    uint32_t lastLength;  // length of its last entry, 0 when it wrote none
    RefillMark marks[kRefillMarkCapacity];
};
extern RefillJournal g_refillJournal;

namespace isa_sse2 {
void BuildLexiconPasses(TextStream* stream, const LexiconSettings& settings);
}
namespace isa_avx2 {
void BuildLexiconPasses(TextStream* stream, const LexiconSettings& settings);
}
namespace isa_bytes {
void BuildLexiconPasses(TextStream* stream, const LexiconSettings& settings);
}
