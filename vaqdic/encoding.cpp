#include "vaqdic/encoding.h"

#include "vaqdic/unicode_text.h"

#include <cctype>

namespace {

// Row 0x80 to 0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr char32_t kRow80[32] = {
    0x20AC, kNoChar, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNoChar, 0x017D, kNoChar,
    kNoChar, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNoChar, 0x017E, 0x0178};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

bool ParseEncodingName(std::string_view name, TextEncoding* encoding) {
    if (EqualsIgnoringCase(name, "utf-8") || EqualsIgnoringCase(name, "utf8")) {
        *encoding = TextEncoding::kUtf8;
        return true;
    }
    if (EqualsIgnoringCase(name, "windows-1252") || EqualsIgnoringCase(name, "cp1252")) {
        *encoding = TextEncoding::kWindows1252;
        return true;
    }
    return false;
}

const char* EncodingName(TextEncoding encoding) {
    return encoding == TextEncoding::kUtf8 ? "utf-8" : "windows-1252";
}

TextEncoding DefaultConsoleEncoding() {
#ifdef _WIN32
    return TextEncoding::kWindows1252;
#else
    return TextEncoding::kUtf8;
#endif
}

char32_t Cp1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F) return kRow80[byte - 0x80];
    return byte;
}

bool UnicodeToCp1252(char32_t cp, unsigned char* byte) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
        *byte = static_cast<unsigned char>(cp);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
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
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, value = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, value = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, value = b0 & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

void AppendUtf8(std::string* out, char32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool ConsoleToCp1252(std::string_view text, TextEncoding encoding, std::string* out) {
    if (encoding == TextEncoding::kWindows1252) {
        out->append(text);
        return true;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    char32_t previous = 0;
    while (i < n) {
        char32_t cp;
        size_t took = DecodeUtf8(p + i, n - i, &cp);
        if (took == 0) return false;
        i += took;
        unsigned char byte;
        if (ComposesWith(&previous, cp, &byte)) {
            out->back() = static_cast<char>(byte);
            continue;
        }
        if (!UnicodeToCp1252(cp, &byte)) return false;
        out->push_back(static_cast<char>(byte));
    }
    return true;
}

bool ComposesWith(char32_t* previous, char32_t cp, unsigned char* byte) {
    const char32_t before = *previous;
    *previous = cp;
    if (before == 0 || ClassOf(cp) != CharClass::kMark) return false;
    const char32_t composed = Compose(before, cp);
    if (composed == 0 || !UnicodeToCp1252(composed, byte)) return false;
    // One mark only: a second one does not compose with the result.
    *previous = 0;
    return true;
}

bool Cp1252ToConsole(std::string_view bytes, TextEncoding encoding, std::string* out) {
    if (encoding == TextEncoding::kWindows1252) {
        out->append(bytes);
        return true;
    }
    bool whole = true;
    for (unsigned char b : bytes) {
        char32_t cp = Cp1252ToUnicode(b);
        if (cp == kNoChar) {
            whole = false;
            continue;
        }
        AppendUtf8(out, cp);
    }
    return whole;
}

std::string DisplayText(std::string_view bytes, TextEncoding encoding) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        bool shown = b >= 0x20 && b != 0x7F && (encoding == TextEncoding::kWindows1252 || Cp1252ToUnicode(b) != kNoChar);
        if (!shown) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else if (encoding == TextEncoding::kWindows1252) {
            out.push_back(static_cast<char>(b));
        } else {
            AppendUtf8(&out, Cp1252ToUnicode(b));
        }
    }
    return out;
}

std::string TextForDisplay(std::string_view bytes, TextEncoding from, TextEncoding to) {
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        char32_t cp;
        size_t took = 1;
        if (from == TextEncoding::kUtf8) {
            took = DecodeUtf8(p + i, n - i, &cp);
            if (took == 0) {
                cp = kNoChar;
                took = 1;
            }
        } else {
            cp = Cp1252ToUnicode(p[i]);
        }
        i += took;
        if (cp == ' ' || cp == '\t') {
            out.push_back(' ');
            continue;
        }
        if (cp == kNoChar || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            out.push_back('?');
            continue;
        }
        if (to == TextEncoding::kUtf8) {
            AppendUtf8(&out, cp);
        } else {
            unsigned char byte;
            out.push_back(UnicodeToCp1252(cp, &byte) ? static_cast<char>(byte) : '?');
        }
    }
    return out;
}
