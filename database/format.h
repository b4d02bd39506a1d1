// The lexical database file "VAQDIC.DIC", version 5
// =================================================
//
// This is the contract between vaqbuild, which writes the file, and every
// program that reads it (vaqdic among them).  A reader may rely on every
// statement here; "vaqdic check FILE" tells whether a file keeps them all.
// It is kept at the head of database/format.h, beside the code that
// writes the file; the build takes it from there into format.txt.
//
// Numbers, offsets, text
// ----------------------
//
// Every number is an unsigned 32-bit little-endian integer.  Every offset
// counts bytes from the start of the file; every length is in bytes.
//
// Text is Windows-1252.  Words are stored folded to lower case: A to Z
// (0x41-0x5A) become a to z, À to Ö (0xC0-0xD6) and Ø to Þ (0xD8-0xDE)
// become à to ö and ø to þ (0x20 added), Š Œ Ž (0x8A 0x8C 0x8E) become
// š œ ž (0x9A 0x9C 0x9E), and Ÿ (0x9F) becomes ÿ (0xFF).  Every other
// byte, × (0xD7) and ß (0xDF) included, stays as it is.
//
// An entry is one length byte, 1 to 31, followed by that many word bytes,
// each above 0x20.  A zero byte where a length byte would stand closes a
// section.  A length byte is therefore always below 0x20 and a word byte
// always above, which lets a reader find the start of the next entry from
// any position.
//
// Header (DbHeader): 48 bytes at offset 0
// ---------------------------------------
//
//   offset size field      contents
//    0     1    version    5
//    1     7    signature  the ASCII bytes "VAQdict", no terminator
//    8     4    lexofst    offset of the lexicon; always a multiple of 512
//   12     4    lexlen     length of the lexicon, its closing zero byte
//                          included
//   16     4    indofst    offset of the block index: 48 + cwdlen
//   20     4    nidxwds    number of index entries
//   24     4    indswd     length of one index entry: 6
//   28     4    dicpln     length of one lexicon block: 512
//   32     4    cwdofst    offset of the common words: 48
//   36     4    cwdlen     length of the common-words section, its closing
//                          zero byte included
//   40     4    cwdmln     length of the longest common word; 0 when there
//                          is none
//   44     4    flags      bit 0 (Extended_ANSI_Guessing): 1 when some
//                          stored word, common or lexicon, holds a byte
//                          above 0x7F; every other bit 0
//
// Sections, in file order
// -----------------------
//
// 1. Common words, at cwdofst (48), cwdlen bytes: one entry per word line
//    of the common-words list, in the list's order, repeats kept, then the
//    zero byte.  With no common words the section is that one zero byte.
//    The number of common words is not stored.
// 2. Block index, at indofst, nidxwds x 6 bytes, no terminator.  Entry n is
//    the key of the first lexicon entry whose length byte lies at lexicon
//    offset 512 x n or beyond, that is, of the first entry that begins in
//    block n.  The key of a word is its first six bytes; a shorter word is
//    padded on the right with blanks (0x20).  There is one index entry for
//    every block in which at least one entry begins.
// 3. Alignment: zero bytes from the end of the index up to lexofst,
//    512 - ((indofst + 6 x nidxwds) mod 512) of them, 1 to 512.  An index
//    that ends exactly on a multiple of 512 is followed by a whole block of
//    zeros.
// 4. Lexicon, at lexofst, lexlen bytes: one entry per dictionary word, in
//    strictly ascending order, then the zero byte.  The order is plain
//    unsigned byte order of the folded words, a prefix before the longer
//    word (so every byte above 0x7F sorts after z).  The lexicon is cut into
//    blocks of 512 bytes counted from lexofst; entries are not aligned to
//    blocks and may run across a block boundary.  The closing zero byte
//    opens no block.
// 5. The file ends right after the lexicon's closing zero byte, at
//    lexofst + lexlen.
//
// What always holds
// -----------------
//
// - 1 <= word length <= 31 in both sections, and cwdmln <= 31.
// - lexlen >= 1 and cwdlen >= 1; an empty dictionary gives lexlen 1 and
//   nidxwds 0.
// - Index keys never decrease, compared byte by byte as unsigned values
//   (the padding blank lies below every word byte).  Neighbouring keys are
//   equal when the first entries of their blocks share their first six
//   bytes; a run of such words can span many blocks.
// - Every entry is at most 32 bytes long, so each block but the last holds
//   at least one entry start, and index entry n always belongs to block n,
//   which begins at file offset lexofst + 512 x n.
// - indswd, dicpln and cwdofst always hold 6, 512 and 48.
//
// Looking a word up
// -----------------
//
// Fold the query as above and take its first six bytes, blank-padded, as
// its key.  Find by binary search the last index entry whose key sorts
// below the query's key, or block 0 when there is none: the query, if it is
// stored, begins in that block or in one of the blocks after it whose keys
// equal the query's.  Scan the lexicon from the first entry that begins in
// that block (skip the bytes above 0x20 at the block's start: they are the
// tail of an entry that began in the block before), and stop at the first
// entry that sorts after the query or at the closing zero byte.  The word
// is stored exactly when an entry equal to it is met first.  (Among blocks
// of equal keys, a reader may instead pick the block by a binary search on
// their first entries, as vaqdic does.)
//
// A worked example
// ----------------
//
// Common words "The" and "a", in that order; dictionary "apple", "Banana",
// "cherry", one per line.  The file is 533 bytes long:
//
//   offset bytes (hexadecimal)                    what
//    0     05 56 41 51 64 69 63 74                version 5, "VAQdict"
//    8     00 02 00 00  15 00 00 00               lexofst 512, lexlen 21
//   16     37 00 00 00  01 00 00 00               indofst 55, nidxwds 1
//   24     06 00 00 00  00 02 00 00               indswd 6, dicpln 512
//   32     30 00 00 00  07 00 00 00               cwdofst 48, cwdlen 7
//   40     03 00 00 00  00 00 00 00               cwdmln 3, flags 0
//   48     03 74 68 65 01 61 00                   common words: the, a, end
//   55     61 70 70 6C 65 20                      key of block 0: "apple "
//   61     451 x 00                               alignment up to 512
//  512     05 61 70 70 6C 65                      lexicon: apple,
//  518     06 62 61 6E 61 6E 61                     banana,
//  525     06 63 68 65 72 72 79                     cherry,
//  532     00                                       end
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "database/word_limits.h"

constexpr uint8_t kDbVersion = 5;
constexpr char kDbSignature[7] = {'V', 'A', 'Q', 'd', 'i', 'c', 't'};

// The reader finds a word's block through the index and scans that block, so
// it needs both lengths; a block is one disk sector of the machines the
// format was made for.
constexpr uint32_t kDbBlockLength = 512;
// Six bytes of a word are enough to tell the blocks of a large dictionary
// apart while keeping the index to about 1% of the lexicon.
constexpr uint32_t kDbIndexKeyLength = 6;

// The index key of a word: its first six bytes, blank-padded.
inline void DbMakeIndexKey(const unsigned char* word, uint32_t length, unsigned char key[kDbIndexKeyLength]) {
    for (uint32_t i = 0; i < kDbIndexKeyLength; ++i) key[i] = i < length ? word[i] : 0x20;
}
// Bit 0 of flags: some stored word holds a byte above 0x7F, which tells the
// reader to expect extended ANSI text.
constexpr uint32_t kDbFlagExtendedAnsi = 1;

struct DbHeader {
    uint8_t version;
    char signature[7];
    uint32_t lexofst;
    uint32_t lexlen;
    uint32_t indofst;
    uint32_t nidxwds;
    uint32_t indswd;
    uint32_t dicpln;
    uint32_t cwdofst;
    uint32_t cwdlen;
    uint32_t cwdmln;
    uint32_t flags;
};

// The header is written in place in the mapped image, so its memory layout
// must be the file's.
static_assert(std::endian::native == std::endian::little, "the file's numbers are little-endian");
static_assert(sizeof(DbHeader) == 48);
static_assert(offsetof(DbHeader, lexofst) == 8);
static_assert(offsetof(DbHeader, flags) == 44);

constexpr uint32_t kDbCommonWordsOffset = sizeof(DbHeader);
