// Text on the command line and the console against text in the database.
// The database holds Windows-1252 bytes; arguments, queries and output are
// UTF-8 on POSIX and the ANSI code page on Windows unless --encoding says
// otherwise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "database/text.h"

enum class TextEncoding { kUtf8, kWindows1252 };

// "utf-8" or "windows-1252", in any case, and the common aliases "utf8",
// "cp1252".
bool ParseEncodingName(std::string_view name, TextEncoding* encoding);
const char* EncodingName(TextEncoding encoding);

// The encoding of arguments and console text when no --encoding is given.
TextEncoding DefaultConsoleEncoding();

// Console text to Windows-1252 bytes, appended to out.  False, with out as
// it was, when the text is not valid in its encoding or holds a
// character Windows-1252 cannot hold.  A letter and one combining mark
// after it that compose into a character of Windows-1252 are that
// character (text saved by macOS often writes é as e and U+0301).
bool ConsoleToCp1252(std::string_view text, TextEncoding encoding, std::string* out);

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
