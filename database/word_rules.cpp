/*
 * Folds a Windows-1252 byte to lower case by one read from a 256-entry table, which is filled at
 * compile time.
 */
#include "database/word_rules.h"

#include <array>

namespace {

constexpr unsigned char FoldByte(unsigned c) {
    // 0xD7, the multiplication sign, is skipped: adding 0x20 would make it 0xF7, the division
    // sign.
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

constexpr std::array<unsigned char, 256> kFoldTable = MakeFoldTable();

}  // namespace

unsigned char FoldChar(unsigned char c) { return kFoldTable[c]; }

