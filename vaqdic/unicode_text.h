// What vaqdic spell needs to know of a Unicode character: whether it can be
// part of a word (a letter, a combining mark, a decimal digit), whether it
// is punctuation or a blank, and which letter and combining mark compose
// into one character.  The tables come from the Unicode Character Database
// (Debian's unicode-data), written into the build by
// cmake/unicode_tables.cmake; nothing here is typed by hand.
#pragma once

#include <cstddef>
#include <cstdint>

enum class CharClass : uint8_t {
    kOther = 0,        // symbols, controls, unassigned: separate words
    kLetter = 1,       // L*
    kMark = 2,         // M*
    kDigit = 3,        // Nd
    kPunctuation = 4,  // P*
    kBlank = 5,        // Z*, and the controls TAB, LF, VT, FF, CR and NEL
};

struct UnicodeRange {
    char32_t first, last;
    uint8_t charClass;
};

struct UnicodeComposition {
    char32_t base, mark, composed;
};

// Generated: sorted, not overlapping.
extern const UnicodeRange kUnicodeRanges[];
extern const size_t kUnicodeRangeCount;
// Generated: the canonical compositions of two characters into one of
// U+0000 to U+017F, where every accented letter of Windows-1252 lies.
extern const UnicodeComposition kUnicodeCompositions[];
extern const size_t kUnicodeCompositionCount;

CharClass ClassOf(char32_t cp);

inline bool IsWordChar(CharClass c) {
    return c == CharClass::kLetter || c == CharClass::kMark || c == CharClass::kDigit;
}

// The one character that base and mark compose into (é for e and U+0301),
// or 0 when there is none in the table.
char32_t Compose(char32_t base, char32_t mark);
