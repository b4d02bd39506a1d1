// The lexical database file "VAQDIC.DIC", version 5.  A separate reader
// depends on this layout byte for byte.
//
// All numbers are unsigned 32-bit little-endian; offsets count bytes from the
// start of the file.  Words are stored folded to lower case, as Windows-1252
// bytes.  An entry is one length byte (1 to 31) and that many word bytes, each
// above 0x20; a zero byte where a length byte would stand closes a section.
//
// DbHeader, 48 bytes at offset 0:
//   0  version   1 byte, kDbVersion
//   1  signature 7 bytes "VAQdict", no terminator
//   8  lexofst   offset of the lexicon; a multiple of kDbBlockLength
//  12  lexlen    length of the lexicon, its closing zero byte included
//  16  indofst   offset of the block index; 48 + cwdlen
//  20  nidxwds   number of index entries
//  24  indswd    length of one index entry: kDbIndexKeyLength
//  28  dicpln    length of one lexicon block: kDbBlockLength
//  32  cwdofst   offset of the common words: sizeof(DbHeader)
//  36  cwdlen    length of the common words, closing zero byte included
//  40  cwdmln    length of the longest common word; 0 when there is none
//  44  flags     bit 0, Extended_ANSI_Guessing: some stored word holds a byte
//                above 0x7F; the other bits are 0
//
// Sections, in file order:
//   common words at cwdofst: one entry per word of the common-words file, in
//     file order, duplicates kept, then the zero byte;
//   block index at indofst: nidxwds keys of 6 bytes, no terminator.  Key n is
//     the first six bytes, blank-padded, of the first lexicon entry whose
//     length byte lies at lexicon offset 512 * n or beyond;
//   alignment: 512 - ((indofst + 6 * nidxwds) mod 512) zero bytes, 1 to 512,
//     so an index that ends on a block boundary is followed by a whole block;
//   lexicon at lexofst: one entry per dictionary word, strictly ascending in
//     unsigned byte order, then the zero byte.  Entries may run across block
//     boundaries; the closing zero byte opens no block.
// The file ends right after the lexicon, at lexofst + lexlen.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/word_limits.h"

constexpr uint8_t kDbVersion = 5;
constexpr char kDbSignature[7] = {'V', 'A', 'Q', 'd', 'i', 'c', 't'};

// The reader finds a word's block through the index and scans that block, so
// it needs both lengths; a block is one disk sector of the machines the
// format was made for.
constexpr uint32_t kDbBlockLength = 512;
// Six bytes of a word are enough to tell the blocks of a large dictionary
// apart while keeping the index to about 1% of the lexicon.
constexpr uint32_t kDbIndexKeyLength = 6;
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
