// The code page, UTF-8 and composition for the text that readers look up.
#include "database/text.h"

namespace {

// Row 0x80 to 0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr char32_t kRow80[32] = {
    0x20AC, kNoChar, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNoChar, 0x017D, kNoChar,
    kNoChar, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNoChar, 0x017E, 0x0178};

}  // namespace

// 0x80 gives kRow80[0], the euro sign U+20AC, while 0xE9 falls through as U+00E9. The undefined
// bytes come back as kNoChar, so callers test for it before encoding the result.
char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kRow80[byte - 0x80];
    return byte;
}

bool UnicodeToCp1252(char32_t cp, unsigned char* byte) {
    // In these two ranges the byte equals the code point. U+0080 to U+009F are left out on
    // purpose: they go on to the scan, match no entry and return false.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        *byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        // Without the second test, kNoChar passed as cp would match the first hole in the row and
        // come back as byte 0x81.
        if (kRow80[i] == cp && cp != kNoChar) {
            *byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t* cp) {
    if (n == 0) return 0;
    unsigned char b0 = p[0];
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    size_t len;
    char32_t value;
    char32_t least;
    // 0xC0 and 0xC1 could begin only overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // they all end in the final else.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, value = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, value = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, value = b0 & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // Checked before the loop, so a sequence cut off by the end of the text is refused without
    // reading past n.
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29
        // = 0xE9.
        value = (value << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone can't rule these out: E0 80 80 decodes to 0, below its least of 0x800,
    // and F4 90 80 80 to 0x110000. *cp stays untouched on failure.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

size_t EncodeUtf8(char32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    // Everything from 0x10000 up lands here with no range check, so the caller must pass a real
    // code point, not kNoChar.
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

void AppendUtf8(std::string* out, char32_t cp) {
    unsigned char bytes[4];
    out->append(reinterpret_cast<const char*>(bytes), EncodeUtf8(cp, bytes));
}

bool ComposesWith(char32_t* previous, char32_t cp, unsigned char* byte) {
    // The old character is saved before cp replaces it, so whenever nothing composes, cp itself is
    // what the next mark is tried against.
    const char32_t before = *previous;
    *previous = cp;
    // Only a combining mark is ever the second of a composition, and none
    // lies below U+0300: a letter skips the scan of the table, which would
    // otherwise cost every character of every query.
    if (before == 0 || cp < 0x300) return false;
    const char32_t composed = Compose(before, cp);
    if (composed == 0 || !UnicodeToCp1252(composed, byte)) return false;
    // One mark only: a second one does not compose with the result.
    *previous = 0;
    return true;
}

char32_t Compose(char32_t base, char32_t mark) {
    // A short table: the marks that Windows-1252's letters take.
    for (size_t i = 0; i < kUnicodeCompositionCount; ++i)
        if (kUnicodeCompositions[i].base == base && kUnicodeCompositions[i].mark == mark)
            return kUnicodeCompositions[i].composed;
    // 0 can mean "none" because no composition yields U+0000.
    return 0;
}

size_t Utf8ToCp1252(const unsigned char* text, size_t n, unsigned char* out, size_t cap) {
    size_t i = 0, used = 0;
    char32_t previous = 0;
    while (i < n) {
        char32_t cp;
        const size_t took = DecodeUtf8(text + i, n - i, &cp);
        if (took == 0) return kNotCp1252;
        i += took;
        unsigned char byte;
        if (ComposesWith(&previous, cp, &byte)) {
            // Replaces the base letter already written: e goes out as 0x65, then U+0301 turns it
            // into 0xE9. used is at least 1 here, since previous is nonzero only after a character
            // was stored.
            out[used - 1] = byte;
            continue;
        }
        // The room is tested only after composition, so a mark that completes the last letter
        // still fits a full buffer. A mark that does not compose fails here, as Windows-1252 has
        // no combining marks.
        if (used == cap || !UnicodeToCp1252(cp, &byte)) return kNotCp1252;
        out[used++] = byte;
    }
    return used;
}

std::string ShownAsUtf8(std::string_view bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x20 || b == 0x7F || Cp1252ToUnicode(b) == kNoChar) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            AppendUtf8(&out, Cp1252ToUnicode(b));
        }
    }
    return out;
}
