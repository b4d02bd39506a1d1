// Text in Unicode against the Windows-1252 bytes that a database stores:
// the code page both ways, strict UTF-8, and the composition of a letter
// and one combining mark into the one character Windows-1252 has for them.
// Every reader of the file (vaqdic, the C library) turns its callers' text
// into stored bytes here, so that they all find the same words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// No character: the five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D), and any code point it cannot hold.
constexpr char32_t kNoChar = 0xFFFFFFFF;

char32_t Cp1252ToUnicode(unsigned char byte);
// False when Windows-1252 has no byte for the character.
bool UnicodeToCp1252(char32_t cp, unsigned char* byte);

// Decodes one strict UTF-8 sequence (no overlong forms, no surrogates,
// nothing above U+10FFFF) from the n bytes at p.  Returns the bytes it took,
// or 0 when the bytes there are not valid UTF-8.
size_t DecodeUtf8(const unsigned char* p, size_t n, char32_t* cp);
// The bytes of the UTF-8 sequence that lead begins, as its high bits say:
// 1 for any byte that begins none.
inline size_t Utf8SequenceLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}
// Writes cp as UTF-8 to out, which has room for 4 bytes; returns the bytes
// written.
size_t EncodeUtf8(char32_t cp, unsigned char* out);
void AppendUtf8(std::string* out, char32_t cp);

// The one character that base and mark compose into (é for e and U+0301),
// or 0 when there is none in the table.
char32_t Compose(char32_t base, char32_t mark);

// The composition of a decoded text, one character at a time: whether cp,
// a combining mark, composes with the character before it (*previous, 0
// for none) into a character of Windows-1252, *byte.  *previous is then the
// character a next mark may compose with.
bool ComposesWith(char32_t* previous, char32_t cp, unsigned char* byte);

// UTF-8 text to Windows-1252 bytes, at most cap of them, into out.  A
// letter and one combining mark after it that compose into a character of
// Windows-1252 are that character (text saved by macOS often writes é as e
// and U+0301).  Returns the bytes written, or kNotCp1252 when the text is
// not valid UTF-8, holds a character Windows-1252 cannot hold, or needs more
// than cap bytes; out past what was converted is then undefined.
constexpr size_t kNotCp1252 = SIZE_MAX;
size_t Utf8ToCp1252(const unsigned char* text, size_t n, unsigned char* out, size_t cap);

// Windows-1252 bytes from a database as UTF-8 for a message: a control byte
// and a byte with no character are written as \xNN, so that a damaged word
// never reaches a reader's text as garbage.
std::string ShownAsUtf8(std::string_view bytes);

// Generated from the Unicode Character Database: the canonical compositions
// of two characters into one of U+0000 to U+017F, where every accented
// letter of Windows-1252 lies.
struct UnicodeComposition {
    char32_t base, mark, composed;
};
extern const UnicodeComposition kUnicodeCompositions[];
extern const size_t kUnicodeCompositionCount;
