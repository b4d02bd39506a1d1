// What vaqdic spell needs to know of a Unicode character: whether it can be
// part of a word (a letter, a combining mark, a decimal digit), whether it
// is punctuation or a blank.  The tables come from the Unicode Character Database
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

// Generated: sorted, not overlapping.
extern const UnicodeRange kUnicodeRanges[];
extern const size_t kUnicodeRangeCount;

CharClass ClassOf(char32_t cp);

inline bool IsWordChar(CharClass c) {
    return c == CharClass::kLetter || c == CharClass::kMark || c == CharClass::kDigit;
}
