/*
 * Moves text between UTF-8 and Windows-1252, and treats input that does not convert differently on
 * each path. The two converters append to the caller's string and report failure through their
 * result; when the console is itself Windows-1252 they copy the bytes through unexamined. The two
 * display functions cannot fail: they return a new string, with escapes or question marks where a
 * control byte would stand. Nothing is kept between calls, so the encoding is passed in each time.
 */
#include "vaqdic/encoding.h"

#include <cctype>

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for a negative char, which a byte from 0x80 up can
    // be.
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

bool ConsoleToCp1252(std::string_view text, TextEncoding encoding, std::string* out) {
    if (encoding == TextEncoding::kWindows1252) {
        out->append(text);
        return true;
    }
    // Never more bytes of Windows-1252 than of UTF-8.
    const size_t before = out->size();
    out->resize(before + text.size());
    const size_t n = Utf8ToCp1252(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                  reinterpret_cast<unsigned char*>(out->data() + before), text.size());
    // Cuts off the unused tail, or everything on failure. With 5 bytes already in out and 3 bytes
    // of text that convert to 2, the size goes 5, 8, 7; on failure it returns to 5.
    out->resize(n == kNotCp1252 ? before : before + n);
    return n != kNotCp1252;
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
    if (encoding == TextEncoding::kUtf8) return ShownAsUtf8(bytes);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        // An ESC, 0x1B, comes out as the four characters \x1B: the high half 1 and the low half 11
        // each index kHex.
        if (b < 0x20 || b == 0x7F) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out.push_back(static_cast<char>(b));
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
            // A malformed sequence costs one byte, so the loop still advances and decoding starts
            // afresh at the next byte.
            if (took == 0) {
                cp = kNoChar;
                took = 1;
            }
        } else {
            cp = Cp1252ToUnicode(p[i]);
        }
        i += took;
        // Must come before the control test below, which would turn a tab into '?'.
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
