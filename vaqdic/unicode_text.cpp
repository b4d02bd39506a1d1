#include "vaqdic/unicode_text.h"

namespace {

CharClass FromTable(char32_t cp) {
    size_t lo = 0, hi = kUnicodeRangeCount;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (kUnicodeRanges[mid].last < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < kUnicodeRangeCount && kUnicodeRanges[lo].first <= cp) return CharClass{kUnicodeRanges[lo].charClass};
    // The controls that end lines and separate words, which the database
    // gives no class of their own.
    if ((cp >= 0x09 && cp <= 0x0D) || cp == 0x85) return CharClass::kBlank;
    return CharClass::kOther;
}

// Latin-1, one look-up: most text is in it.
struct Latin1Classes {
    CharClass of[256];
    Latin1Classes() {
        for (char32_t cp = 0; cp < 256; ++cp) of[cp] = FromTable(cp);
    }
};

const Latin1Classes kLatin1;

}  // namespace

CharClass ClassOf(char32_t cp) { return cp < 256 ? kLatin1.of[cp] : FromTable(cp); }
