// Text on the command line and the console against text in the database.
// The database holds Windows-1252 bytes; arguments, queries and output are
// UTF-8 on POSIX and the ANSI code page on Windows unless --encoding says
// otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

enum class TextEncoding { kUtf8, kWindows1252 };

// "utf-8" or "windows-1252", in any case, and the common aliases "utf8",
// "cp1252".
bool ParseEncodingName(std::string_view name, TextEncoding* encoding);
const char* EncodingName(TextEncoding encoding);

// The encoding of arguments and console text when no --encoding is given.
TextEncoding DefaultConsoleEncoding();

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
void AppendUtf8(std::string* out, char32_t cp);

// Console text to Windows-1252 bytes.  False, with out unchanged past what
// was converted, when the text is not valid in its encoding or holds a
// character Windows-1252 cannot hold.  A letter and one combining mark
// after it that compose into a character of Windows-1252 are that
// character (text saved by macOS often writes é as e and U+0301).
bool ConsoleToCp1252(std::string_view text, TextEncoding encoding, std::string* out);

// The composition of a decoded text, one character at a time: whether cp,
// a combining mark, composes with the character before it (*previous, 0
// for none) into a character of Windows-1252, *byte.  *previous is then the
// character a next mark may compose with.
bool ComposesWith(char32_t* previous, char32_t cp, unsigned char* byte);

// Windows-1252 bytes to console text.  False when a byte has no character in
// the output encoding (the undefined bytes, in UTF-8); such a byte is then
// not written to out.
bool Cp1252ToConsole(std::string_view bytes, TextEncoding encoding, std::string* out);

// Windows-1252 bytes from a database, for a diagnostic: every character the
// output encoding can show is converted, and every byte it cannot show, or
// that is a control byte, is written as \xNN, so that a damaged word never
// reaches the console as garbage.
std::string DisplayText(std::string_view bytes, TextEncoding encoding);

// Text of any encoding made fit to show on the console in another: a
// character the output encoding cannot hold, a byte that is no character of
// the input, and a control character each show as '?', a blank or a tab as
// a blank.  For the words that messages quote.
std::string TextForDisplay(std::string_view bytes, TextEncoding from, TextEncoding to);
