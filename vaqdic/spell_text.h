// The engine of vaqdic spell: text in, the words the database does not
// accept out, in text order.  No console output: the words go to a sink,
// and invalid text is returned as where it is.  Memory stays bounded
// whatever the text: a line of any length, a word of any length.
//
// A token is a run of word characters (letters, combining marks, decimal
// digits) joined by single joiners (' U+2019 - . U+00AD), a joiner counting
// only between two word characters.  A token with no letter is never
// reported, nor, unless checkUrls, one from a blank-delimited chunk that,
// once its leading punctuation is stripped, holds "://" or "@" or begins
// with "/", "~/" or "www.".
//
// A token is looked up as the database stores words: soft hyphens removed,
// a letter and one combining mark composed where Windows-1252 has the
// character, converted to Windows-1252 (a character it lacks makes the
// token unknown), folded; as written, or with U+2019 read as '.  It is
// accepted when it is found; or found with the dot that follows it in the
// text; or when it splits at an inner '-' or '.' into two accepted parts
// (the left one may keep its dot); or, at an inner apostrophe, into x' found
// and y accepted (elision: l'homme).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/reader.h"
#include "vaqdic/encoding.h"

struct SpellSettings {
    DbBytes bytes;
    const DbLayout* layout = nullptr;
    TextEncoding encoding = TextEncoding::kUtf8;  // of the text
    bool common = true;      // the common words count as words too
    bool checkUrls = false;  // also the tokens of URLs, addresses and paths
    // Verdicts kept, a power of two: 64K (2 MB) holds the words a text
    // repeats; the fuzz target keeps few, so that words are evicted often.
    size_t verdicts = size_t{1} << 16;
};

// One token not accepted, as written in the text (its characters), where it
// begins.  A token longer than the engine holds comes in pieces: first on
// the first, last on the last; most come whole, first and last.
struct SpellReport {
    const char32_t* text;
    size_t length;
    uint64_t line;    // from 1
    uint64_t column;  // in characters, from 1
    bool first;
    bool last;
    // The token as the database would store it (folded Windows-1252), for
    // --unique; empty when a character has no Windows-1252 form, or for a
    // token that comes in pieces.
    std::string key;
};

using SpellSink = void (*)(const SpellReport& report, void* context);

// Where the text stopped being valid UTF-8.
struct SpellTextError {
    uint64_t line = 0;
    uint64_t byte = 0;  // in the line, from 1
    unsigned char value = 0;
};

struct SpellToken {
    std::u32string text;
    uint64_t line = 0, column = 0;
    bool followedByDot = false;
    bool hasLetter = false;
};

// The verdict on a token's folded lookup form, and the dot after it, kept
// for the next time the word comes: most words of a text come again and
// again.
struct SpellVerdict {
    uint8_t length = 0;  // 0: empty
    bool followedByDot = false;
    bool accepted = false;
    unsigned char form[31];
};

struct SpellRun {
    SpellSettings settings;
    std::vector<SpellVerdict> verdicts;  // by a hash of the folded form
    SpellSink sink = nullptr;
    void* context = nullptr;
    // Where the text stands.
    uint64_t line = 1, column = 0, lineByte = 0;
    bool atStart = true;        // nothing of this text read yet (the byte-order mark)
    unsigned char carry[4] = {};  // the start of a UTF-8 sequence cut by the end of a piece
    size_t carried = 0;
    // The token being read, and the joiner after it, if any.
    SpellToken token;
    bool inToken = false;
    char32_t joiner = 0;
    bool streaming = false;  // the token is too long to hold: it goes out in pieces
    // The blank-delimited chunk being read.
    bool inChunk = false;
    bool stripping = false;  // still in its leading punctuation
    char32_t head[4] = {};
    size_t headLength = 0;
    char32_t before[2] = {};  // the last two characters, for "://"
    bool url = false;
    bool decided = false;     // too long to be held back: its tokens are judged as they come
    std::vector<SpellToken> held;  // the chunk's tokens, until it ends
    size_t heldChars = 0;
    // Tokens whose chunk has ended, judged together.
    std::vector<SpellToken> ready;
    uint64_t reported = 0;  // tokens not accepted
};

void SpellStart(SpellRun* run, const SpellSettings& settings, SpellSink sink, void* context);

// A piece of a text; the pieces of one text in order.  False when the text
// is not valid UTF-8, with *error saying where; the text is then not read
// further.
bool SpellFeed(SpellRun* run, const unsigned char* p, size_t n, SpellTextError* error);

// The end of one text: its last token judged and reported.  False when it
// ends inside a UTF-8 sequence.  The run is then ready for the next text,
// from its line 1.
bool SpellEndText(SpellRun* run, SpellTextError* error);

// Whether the token is accepted; for the tests.
bool SpellAccepts(const SpellSettings& settings, const std::u32string& token, bool followedByDot);
