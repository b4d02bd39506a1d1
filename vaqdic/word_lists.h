// Word lists as they come from elsewhere, and as vaqbuild will read them:
// the cores of `vaqdic prepare` (any list in, one list that vaqbuild accepts
// out) and `vaqdic lint` (every problem of a list, in one pass).  No console
// output and no files here: the commands feed the bytes in, print what the
// notes say and write the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "database/word_limits.h"
#include "vaqdic/encoding.h"

// The bytes both engines judge as vaqbuild's line step does.
constexpr unsigned char kNul = 0x00;
constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kBlankLimit = 0x20;  // bytes up to it separate words

// How many bytes at the start of a file tell UTF-16 and UTF-32 apart.  The
// commands give a file's first bytes in one piece of at least this size, or
// the whole file when it is shorter.
constexpr size_t kListSniffLength = 128;

// Text of two or four bytes a character.  With a byte-order mark it is
// kUtf16 or kUtf32, which name no byte order; without one the byte order is
// told from where the NUL bytes and the line ends stand.
enum class WideText { kNone, kUtf16, kUtf16LE, kUtf16BE, kUtf32, kUtf32LE, kUtf32BE };

// By the byte-order mark; else, in the first bytes (at least four of them),
// by a NUL on every other byte (every fourth pair of them for UTF-32), or by
// every line end standing as a character of two bytes with no NUL byte on
// the other side (UTF-16 text in a script whose characters hold no NUL).
WideText DetectWideText(const unsigned char* p, size_t n);

// The encoding's name as iconv takes it: "UTF-16LE".
const char* WideTextName(WideText text);

bool StartsWithUtf8Bom(const unsigned char* p, size_t n);

// ---------------------------------------------------------------- prepare

enum PrepareNoteKind {
    kPrepareDroppedTooLong,    // over 31 bytes once converted; length says how many
    kPrepareDroppedCharacter,  // a character Windows-1252 cannot hold; character says which
    kPrepareMoreAfterWord,     // the line holds more after its word, which is kept
    kPrepareNulByte,           // a NUL, taken as a blank
    kPrepareCtrlZ,             // a Ctrl-Z, taken as a blank
    kPrepareBomInWindows1252,  // a UTF-8 byte-order mark in a list read as Windows-1252: skipped
    kPrepareInvalidUtf8,       // not UTF-8: ends the run; column and byte say where
    kPrepareUtf16,             // UTF-16 or UTF-32 text (wide): ends the run
};

struct PrepareNote {
    PrepareNoteKind kind;
    uint64_t line;          // 1 for the first line of the file
    std::string_view word;  // the word as it stands in the input, in its encoding
    uint32_t column;        // the byte of the line, from 1, of the character or byte named
    char32_t character;     // the character dropped, or the invalid byte
    uint32_t length;        // the word's length in Windows-1252, when too long
    WideText wide = WideText::kNone;  // for kPrepareUtf16
};

using PrepareNoteSink = void (*)(void* context, const PrepareNote& note);

// One word kept: the first eight bytes, big-endian and zero-padded, so that
// most comparisons are one compare of integers (word bytes are never 0, so a
// prefix sorts first here too), and where its bytes are in the arena.
struct PreparedWord {
    uint64_t key;
    uint64_t where;  // offset in the arena << 5 | length
};

struct PrepareCounts {
    uint64_t read = 0;        // lines with a word, dropped ones included
    uint64_t written = 0;     // set by PrepareFinish
    uint64_t duplicates = 0;  // set by PrepareFinish, dictionary only
    uint64_t droppedTooLong = 0;
    uint64_t droppedCharacter = 0;
    uint64_t moreAfterWord = 0;
    uint64_t nulBytes = 0;    // lines holding one
    uint64_t ctrlZBytes = 0;  // lines holding one
};

// The line being read when it was longer than the reader's buffer and
// PrepareSqueezeLine took bytes out of it: from each of these places in what
// is left on, so many bytes are gone (columns count them), and the
// characters gone from the word (its length counts them).
struct LineSqueeze {
    struct Gap {
        size_t at;
        uint64_t bytes;
    };
    Gap gaps[3] = {};  // one place each for the blanks, the word and the rest
    int gapCount = 0;
    uint64_t wordCharsGone = 0;
    // The first character of the word that Windows-1252 lacks, when it was
    // among the bytes taken out, and the place those were taken from.
    bool badGone = false;
    char32_t badGoneCharacter = 0;
    uint32_t badGoneColumn = 0;
    size_t badGoneFrom = 0;

    // The column, from 1, of the byte at k of what is left of the line.
    uint32_t Column(size_t k) const;
};

struct PrepareRun {
    TextEncoding encoding;
    bool common;  // the common words: file order, repeats kept
    PrepareNoteSink sink;
    void* context;
    // The words kept, folded, back to back; memory is about the input's size
    // plus 16 bytes a word, and no copy is made to sort them.
    std::vector<unsigned char> arena;
    std::vector<PreparedWord> words;
    PrepareCounts counts;
    // The file being read.
    uint64_t line;
    bool fileStart;
    LineSqueeze squeeze;
};

void PrepareStart(PrepareRun* run, TextEncoding encoding, bool common, PrepareNoteSink sink, void* context);

// Room for a total input of about this many bytes, when it is known.
void PrepareReserve(PrepareRun* run, uint64_t inputBytes);

void PrepareBeginFile(PrepareRun* run);

// For a line longer than the buffer that holds it: [line, line + *n) is the
// start of a line not yet ended (all that PrepareFeed left), at most a CR at
// its end.  Rewrites it, shorter, so that once its rest follows, PrepareFeed
// judges the line exactly as the whole line, in memory that does not grow
// with the line: long runs of blanks, the middle of a long word and the rest
// after the word are each kept as the few bytes and counts that the line's
// judgement and notes can use.  Returns false when the bytes already show
// that the list is not UTF-8, after the note; the run then writes nothing.
bool PrepareSqueezeLine(PrepareRun* run, unsigned char* line, size_t* n);

// Takes the whole lines at the start of [p, p + n): LF, CR LF and a lone CR
// each end a line.  *taken is how many bytes were used; the rest, an
// unfinished line, is to be given again with the bytes that follow it, or
// with last set when the file has ended.  Returns false when the file
// cannot be read as a list (invalid UTF-8, UTF-16), after a note that says
// why; the run then writes nothing.
bool PrepareFeed(PrepareRun* run, const unsigned char* p, size_t n, bool last, size_t* taken);

// The dictionary: sorts in vaqbuild's order and drops the duplicates.  The
// common words stay as they are.  Sets the written and duplicate counts.
void PrepareFinish(PrepareRun* run);

// The words, one a line with LF, in pieces of at most about 1 MiB; stops
// and returns false as soon as write does.
bool PrepareOutput(const PrepareRun* run, bool (*write)(void* context, const unsigned char* p, size_t n),
                   void* context);

// ---------------------------------------------------------------- lint

enum LintKind {
    // What stops vaqbuild.
    kLintLineTooLong,  // length: the characters before the line end, when known
    kLintWordTooLong,  // word, length
    kLintOutOfOrder,   // word, previous, previousLine
    kLintRepeated,     // word equals previous once case is folded
    // Signs that the list is not what vaqbuild will make of it.
    kLintByteOrderMark,
    kLintUtf16,
    kLintUtf8Text,  // word: the word, raw; the first line only, reported once the list has ended
    kLintLoneCr,    // a CR without LF, with more of the line after it
    kLintCtrlZ,     // vaqbuild stops reading there, and more follows
    kLintNulByte,   // vaqbuild ignores the rest of the line
    kLintKinds
};

bool LintKindStopsBuilder(LintKind kind);

struct LintProblem {
    LintKind kind;
    uint64_t line;
    std::string_view word;      // folded, as vaqbuild stores it; raw for kLintUtf8Text
    std::string_view previous;  // the word before, folded
    uint64_t previousLine;
    uint32_t length;
    WideText wide = WideText::kNone;  // for kLintUtf16
};

using LintSink = void (*)(void* context, const LintProblem& problem);

struct LintRun {
    bool common;  // the common words: no order
    LintSink sink;
    void* context;
    // Lines found with each kind of problem; the signs are reported at their
    // first line only.
    uint64_t count[kLintKinds];
    uint64_t firstStopLine;  // the line vaqbuild stops at, 0 when none
    uint64_t words;
    uint64_t lines;  // set by LintFinish
    // The line being read, as vaqbuild's text stream gives it: a CR LF pair
    // as one LF, a Ctrl-Z as the end of the input.
    uint64_t line;
    uint32_t chars;     // characters stored of the line, its LF included
    bool pendingCr;     // the byte before was a CR: LF or not decides
    bool skipping;      // the line is too long: on to the next LF
    bool dead;          // after the word or a NUL: the rest of the line is not looked at
    bool loneCr;        // a lone CR so far on this line
    bool crThenWord;    // and a word byte after it
    bool nul;           // a NUL on this line
    uint32_t wordStart; // chars before the word, for the byte-order mark
    uint32_t wlen;
    unsigned char raw[kListLineMaxStored + 1];
    // The word before, folded.
    unsigned char prev[32];
    uint32_t prevLen;
    uint64_t prevLine;
    // The input after a Ctrl-Z: not read by vaqbuild.
    bool ended;
    bool moreAfterEnd;
    uint64_t ctrlZLine;
    bool fileStart;
    bool bom;
    bool utf16;
    // UTF-8 text is told from the whole list: the lines whose word forms
    // UTF-8, the first of them, and whether any word has shown a byte that
    // is no UTF-8.
    uint64_t utf8Lines;
    uint64_t utf8Line;
    unsigned char utf8Word[kListLineMaxStored + 1];
    uint32_t utf8Length;
    bool notUtf8;
};

void LintStart(LintRun* run, bool common, LintSink sink, void* context);

// Any bytes, in any pieces (the first at least kListSniffLength long, or the
// whole file).
void LintFeed(LintRun* run, const unsigned char* p, size_t n);

void LintFinish(LintRun* run);

// Problems of any kind found; 0 when vaqbuild will take the list as meant.
uint64_t LintProblemCount(const LintRun* run);
