// Reading the word lists: a text stream with the console's text-mode rules,
// the line step shared by the three reading loops, and case folding.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// A line holds at most 78 characters before its line end; a read stores at
// most 79 characters, so a 79th character that is not a LF marks a line too
// long.  The line buffer of a read is 80 bytes with its NUL.
constexpr uint32_t kLineBufferLength = 80;
constexpr uint32_t kLineMaxStored = kLineBufferLength - 1;

// Size of one read.  Large reads keep the system-call count of a big
// dictionary small; the lookahead keeps a whole line, and the byte after it,
// in the buffer while the line is taken.
constexpr uint32_t kTextReadLength = 1u << 20;
constexpr uint32_t kTextLookahead = kLineBufferLength + 1;

// A word list opened for reading.  A CR LF pair reads as one LF, a lone CR
// stays, and a Ctrl-Z byte (0x1A) ends the input; the same rules hold on
// every platform, so every platform reads the same lines.
struct TextStream {
    PlatFile file;
    const char* name;    // named in the reports of a read error
    uint32_t pos;        // next unread byte in buffer
    uint32_t end;        // end of the bytes read so far, or at a Ctrl-Z
    bool atEnd;          // the file ended or a Ctrl-Z was seen: no more reads
    unsigned char buffer[kTextReadLength + kTextLookahead];
};

enum LoopKind { kLoopCommonWords, kLoopDictionaryPass1, kLoopDictionaryPass2 };

enum LineResult { kLineEndOfInput, kLineNoWord, kLineWord };

// State of the line step, shared by the three loops and overwritten by
// every line.
struct LineState {
    // Lines read in the current loop; the first line is line 1.  Unsigned,
    // so that the count of a dictionary of more than 2^31 lines stays exact.
    uint32_t lineCounter;
    // The folded copy of the line; only the bytes of the word are needed,
    // and folding never moves a word boundary, so only they are folded.
    unsigned char folded[kLineBufferLength];
    uint32_t wordPos;  // the word is folded[wordPos .. wordPos + wordLen)
    uint32_t wordLen;
};
extern LineState g_line;

// Maps each upper-case letter of Windows-1252 to its lower-case letter.
unsigned char FoldChar(unsigned char c);

// Opens name as a text stream.  On failure prints failureFormat (which takes
// the file name) on standard error and ends the run through WaitAndExit.
void OpenTextStream(TextStream* stream, const char* name, const char* failureFormat);

// Starts a text stream on a file that is already open.
void AttachTextStream(TextStream* stream, PlatFile file, const char* name);

void CloseTextStream(TextStream* stream);

// Reads the next line and takes its word.  Raises the line counter, prints
// the progress line of a dictionary pass every 100 lines, and ends the run
// itself on a line or word that is too long, or on a read error.
LineResult LineStep(TextStream* stream, LoopKind kind);

// The word of the last line step, folded.
inline const unsigned char* LineWord() { return g_line.folded + g_line.wordPos; }
