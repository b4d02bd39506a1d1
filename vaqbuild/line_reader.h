// Reading the word lists: a text stream with the console's text-mode rules,
// the line step shared by the three reading loops, and case folding.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "database/word_limits.h"
#include "platform/platform.h"
#include "vaqbuild/byte_scan.h"
#include "database/word_rules.h"

// The line limit (word_limits.h): a read stores at most kLineMaxStored
// characters of a line, in a line buffer of 80 bytes with its NUL.
constexpr uint32_t kLineMaxStored = kListLineMaxStored;
constexpr uint32_t kLineBufferLength = kLineMaxStored + 1;

// Size of one read.  Large reads keep the system-call count of a big
// dictionary small; the lookahead keeps a whole line, and the byte after it,
// in the buffer while the line is taken.
constexpr uint32_t kTextReadLength = 1u << 20;
constexpr uint32_t kTextLookahead = kLineBufferLength + 1;

// Bytes past the reads that are never read into: a 64-byte window and the
// 32 bytes of a word in it may start at any byte read, and so may a line of
// 80 bytes with the 32 bytes of its word.  Zero from the open on.
constexpr uint32_t kTextScanPadding = 128;

// A word list opened for reading.  A CR LF pair reads as one LF, a lone CR
// stays, and a Ctrl-Z byte (0x1A) ends the input; the same rules hold on
// every platform, so every platform reads the same lines.
// The digest of the bytes one refill read, XXH3 of 128 bits.
struct ReadDigest {
    uint64_t low, high;
    bool operator==(const ReadDigest&) const = default;
};

// What the reads of one refill gave: the bytes kept from before it, the end
// of the bytes (or at a Ctrl-Z), the raw bytes read after the kept ones,
// whether the input has ended, and a failed read's error.
struct TextFill {
    uint32_t kept;
    uint32_t end;
    uint32_t length;
    bool atEnd;
    bool failed;
    uint32_t error;
    // Set when the search for a Ctrl-Z in the bytes of the last read, from
    // unscannedFrom on, is left to ScanAhead; end then lies past them.
    bool unscanned;
    uint32_t unscannedFrom;
};

struct TextStream {
    PlatFile file;
    const char* name;    // named in the reports of a read error
    uint32_t pos;        // next unread byte in buffer
    uint32_t end;        // end of the bytes read so far, or at a Ctrl-Z
    bool atEnd;          // the file ended or a Ctrl-Z was seen: no more reads
    // When set, every refill hashes the raw bytes it reads (Ctrl-Z and what
    // follows it in the same read included) into lastDigest, so that a
    // second reading of the file can tell, refill by refill, whether it read
    // the same bytes.  refills counts the refills made since the open.
    bool hashReads;
    uint32_t refills;
    ReadDigest lastDigest;
    // With hashReads, whether the refill leaves the digest to HashLastRefill,
    // which another thread may call while the bytes are taken; the raw bytes
    // of the last refill lie together at buffer[readFrom, readFrom + readLength).
    bool deferHash;
    uint32_t readFrom, readLength;
    // The next refill, made ahead by ReadAhead into the other buffer, ahead:
    // RefillStream then takes it instead of reading, and reports its failed
    // read, if it had one, as its own.
    bool pending;
    TextFill aheadFill;
    unsigned char* ahead;
    unsigned char* buffer;  // storage, or the buffer a pass gave for reading ahead
    unsigned char storage[kTextReadLength + kTextLookahead + kTextScanPadding];
};

// The size of a stream's buffer, and of the buffer a pass gives it for
// reading ahead, which must be zero at first.
constexpr uint32_t kTextBufferLength = kTextReadLength + kTextLookahead + kTextScanPadding;

enum LoopKind { kLoopCommonWords, kLoopDictionaryPass1, kLoopDictionaryPass2 };

enum LineResult { kLineEndOfInput, kLineNoWord, kLineWord };

// State of the line step, shared by the three loops and overwritten by
// every line.
struct LineState {
    // Lines read in the current loop; the first line is line 1.  Unsigned,
    // so that the count of a dictionary of more than 2^31 lines stays exact.
    uint32_t lineCounter;
    // The word of the line, folded, as one block of 32 bytes: the fold of
    // the 32 bytes read from the word's start on, whatever follows the word,
    // as the 64-byte windows give it too.  So the block a word is copied as
    // depends on the bytes read alone, never on the lines before it, and any
    // way of taking the lines leaves the same bytes behind the last entry.
    // Bytes past wordLen mean nothing.
    alignas(16) unsigned char word[kLineBufferLength];
    uint32_t wordLen;
};
extern LineState g_line;

// Whether lines may be taken from 64-byte windows.  On by default; the
// tests switch it off to hold the vector scan against the byte-by-byte one.
extern bool g_lineVectorScan;

// Opens name as a text stream.  On failure prints failureFormat (which takes
// the file name) on standard error and ends the run through WaitAndExit.
void OpenTextStream(TextStream* stream, const char* name, const char* failureFormat);

// Starts a text stream on a file that is already open.
void AttachTextStream(TextStream* stream, PlatFile file, const char* name);

void CloseTextStream(TextStream* stream);

// Whether the line step must read before it takes its next line: the whole
// line and the byte after it may not be in the buffer yet.
inline bool NeedsRefill(const TextStream* s) { return s->end - s->pos < kTextLookahead && !s->atEnd; }

// The refill of the line step: keeps the unread bytes, moved to the front of
// the buffer, and reads until a whole line and the byte after it are there
// or the input has ended; or takes the refill that ReadAhead made.  Ends
// the run on a read error.
void RefillStream(TextStream* s);

// Sets lastDigest to the digest of the last refill's raw bytes; for a stream
// with deferHash, on any thread, before the next refill.
void HashLastRefill(TextStream* s);

// Makes the next refill now, into the buffer `ahead` (which the stream then
// reads from), as the refill will need it once every line before point has
// been taken: the same reads of the same sizes, whose failure is only
// reported when the refill takes them.  The stream's own bytes stay as they
// are, so that its lines can be taken meanwhile.
void ReadAhead(TextStream* s, uint32_t point);

// ReadAhead with the same calls, but leaving the search for a Ctrl-Z in the
// last read to ScanAhead where it cannot change them: where that read
// brings the whole next line and the byte after it, the refill reads no
// more whether or not a Ctrl-Z lies in it.  A reader that knows the bytes
// hold none need not search them; ScanAhead must come before the refill
// otherwise.
void ReadAheadUnscanned(TextStream* s, uint32_t point);
void ScanAhead(TextStream* s);

// The line step, byte by byte: reads the next line and takes its word.
// Raises the line counter, prints the progress line of a dictionary pass
// every 100 lines, and ends the run itself on a line or word that is too
// long, or on a read error.  Serves any line at any place in the buffer.
LineResult LineStep(TextStream* stream, LoopKind kind);

void PrintProgress(LoopKind kind);

// Prints the progress lines the line step prints while the line counter
// goes from `from` to `to`: one for each hundredth line after from, up to
// to.  Leaves the counter at to.
void PrintProgressFrom(LoopKind kind, uint32_t from, uint32_t to);

// Whether standard output shows each progress line as it is printed (a
// console, unbuffered); else PrintProgressFrom hands the lines of a stretch
// to the stream's buffer together.  Set with the console.
extern bool g_progressLineByLine;

// Reports a word of more than 31 bytes, rawWord being its bytes as read,
// and ends the run.
[[noreturn]] void ReportWordTooLong(const unsigned char* rawWord, uint32_t wlen);

// A 64-byte window for the line ends, and 32 bytes from a word start inside
// it for the word itself.
constexpr uint32_t kVectorScanSpan = 96;

// Reads the stream to its end, one reading loop: sets the line counter to 0,
// runs the line step on every line and calls visit(word, wlen, lineCounter)
// for every line with a word.  word holds the folded word and 32 readable
// bytes.  ReadWordsFrom starts from a line counter of `line` instead, as a
// loop resumed on a stream that stands where a refill has just left it, and
// calls beforeRefill(lineCounter) right before each refill, when every line
// before the bytes kept unread has been taken.
//
// Lines that end within a 64-byte window are taken from that window's masks,
// several lines per window; any other line goes through the byte-by-byte
// line step.  Both give the same words, line numbers and reports.  A line
// that ends within 64 bytes holds at most 64 characters, so it is never too
// long; its word may be.
namespace VAQ_ISA {

template <typename Visit, typename BeforeRefill>
inline void ReadWordsFrom(TextStream* s, LoopKind kind, uint32_t line, Visit&& visit,
                          BeforeRefill&& beforeRefill) {
    // Lines to go until the next progress line of a dictionary pass.
    uint32_t untilProgress = 100 - line % 100;
    for (;;) {
#ifdef VAQ_HAVE_SSE2
        if (g_lineVectorScan) {
            uint32_t pos = s->pos;
            const uint32_t end = s->end;
            while (end - pos >= kVectorScanSpan) {
                const unsigned char* window = s->buffer + pos;
                WindowMasks m = ScanWindow(window);
                uint64_t ends = m.lf;
                if (!ends) break;
                // A line that starts fewer than a line and the byte after it
                // before the end is left to the line step, which reads again
                // before it takes that line: so a read ends where it ends
                // however the lines before it were taken.
                const uint32_t lastStart = end - kTextLookahead - pos;
                uint32_t start = 0;
                do {
                    if (start > lastStart) break;
                    uint32_t k = LowestSetBit64(ends);
                    ends &= ends - 1;
                    ++line;
                    if (--untilProgress == 0) {
                        untilProgress = 100;
                        if (kind != kLoopCommonWords) {
                            g_line.lineCounter = line;
                            PrintProgress(kind);
                        }
                    }
                    uint64_t fromStart = ~uint64_t{0} << start;
                    uint32_t j = LowestBit64(~m.low & fromStart);
                    // A word when its first byte comes before the end of the
                    // line's text: its LF, or a NUL before it.
                    if (j < LowestSetBit64((m.lf | m.nul) & fromStart)) {
                        uint32_t wlen = LowestSetBit64(m.low & (~uint64_t{0} << j)) - j;
                        if (wlen > 31) {
                            g_line.lineCounter = line;
                            ReportWordTooLong(window + j, wlen);
                        }
                        alignas(16) unsigned char word[32];
                        Store32(word, Fold32(Load32(window + j)));
                        visit(static_cast<const unsigned char*>(word), wlen, line);
                    }
                    start = k + 1;
                } while (ends);
                pos += start;
            }
            s->pos = pos;
        }
#endif
        g_line.lineCounter = line;
        if (NeedsRefill(s)) beforeRefill(line);
        LineResult r = LineStep(s, kind);
        if (r == kLineEndOfInput) return;
        line = g_line.lineCounter;
        untilProgress = 100 - line % 100;
        if (r == kLineWord) visit(static_cast<const unsigned char*>(g_line.word), g_line.wordLen, line);
    }
}

template <typename Visit>
inline void ReadWords(TextStream* s, LoopKind kind, Visit&& visit) {
    ReadWordsFrom(s, kind, 0, visit, [](uint32_t) {});
}

#ifdef VAQ_HAVE_SSE2
// Bit i set where byte i of the 64 bytes at p is a LF.
inline uint64_t LineEndMask(const unsigned char* p) {
    return EqualMask(Load32(p), '\n') | static_cast<uint64_t>(EqualMask(Load32(p + 32), '\n')) << 32;
}
#endif

// Counts the lines of a dictionary pass from the stream's position up to
// upTo, which must be a line start, without taking their words: each LF ends
// one line, and every hundredth line prints its progress line, as the line
// step does.  Only for bytes already read once and found free of too-long
// lines, where every line ends at its LF.  Moves the position to upTo and
// returns the line counter.
inline uint32_t CountLines(TextStream* s, uint32_t upTo, LoopKind kind, uint32_t line) {
    const unsigned char* p = s->buffer + s->pos;
    const unsigned char* end = s->buffer + upTo;
    uint32_t lines = 0;
#ifdef VAQ_HAVE_SSE2
    for (; end - p >= 64; p += 64) lines += static_cast<uint32_t>(std::popcount(LineEndMask(p)));
#endif
    for (; p < end; ++p) lines += *p == '\n';
    s->pos = upTo;
    PrintProgressFrom(kind, line, line + lines);
    return line + lines;
}

#ifdef VAQ_HAVE_SSE2
// Takes the lines of buffer[from, to) as the reading loop takes them, but
// quietly, for a part of a read taken on another thread: from must start a
// line and to must follow a LF, so that every line there ends at its LF.
// Calls visit(block, wlen) for every word, block being its folded 32 bytes
// as a vector, which the visit keeps in registers; visit returns false to
// stop.  Returns false, having printed nothing, on a
// line or a word that is too long or when visit stopped, else true with the
// number of lines in *lines.  The 112 bytes from any byte of the part on
// must be readable, as they are in a stream's buffer.
template <typename Visit>
inline bool TakeLinesQuietly(const unsigned char* buffer, uint32_t from, uint32_t to, uint32_t* lines,
                             Visit&& visit) {
#ifndef VAQ_AVX2
    // Without AVX2 the fold of a block takes some twenty instructions, and
    // was made for every word.  The fold leaves every byte of 0x20 or below
    // as it is, so the lines, their separators and their ends are the same
    // in folded bytes: the part is folded a chunk at a time, ahead of its
    // lines, and the lines are taken from the folded chunk, each word's
    // block loaded as it stands.  A chunk reaches kFoldReach past the
    // bytes whose lines it serves, which is as far as a line read from
    // them reads.
    constexpr uint32_t kFoldChunk = 4096, kFoldReach = 128;
    alignas(16) unsigned char folded[kFoldChunk + kFoldReach];
    uint32_t chunkFrom = from, chunkEnd = from;
    auto wordBlock = [](const unsigned char* word) { return Load32(word); };
#else
    auto wordBlock = [](const unsigned char* word) { return Fold32(Load32(word)); };
#endif
    uint32_t pos = from;
    uint32_t count = 0;
    while (pos < to) {
#ifdef VAQ_AVX2
        const unsigned char* window = buffer + pos;
#else
        if (pos >= chunkEnd) {
            chunkFrom = pos;
            chunkEnd = pos + kFoldChunk;
            // No further past the part than a window reads.
            const uint32_t reach = to + kVectorScanSpan - pos;
            FoldBytes(buffer + pos, folded, reach < kFoldChunk + kFoldReach ? reach : kFoldChunk + kFoldReach);
        }
        const unsigned char* window = folded + (pos - chunkFrom);
#endif
        const uint32_t left = to - pos;
        WindowMasks m = ScanWindow(window);
        const uint64_t inPart = left >= 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
        // A NUL ends a line's text before its LF.  No list means to hold
        // one, so a part with one in a window is left to the single loop,
        // and the text of every line of a window ends at its LF.
        if (m.nul & inPart) return false;
        uint64_t ends = m.lf & inPart;
        if (ends) {
            // The bytes above 0x20, and the last byte with them, which no
            // line's word can start at: its LF would come after it.
            const uint64_t high = ~m.low | uint64_t{1} << 63;
            uint32_t start = 0;
            do {
                uint32_t k = LowestSetBit64(ends);
                ends &= ends - 1;
                ++count;
                // A word when its first byte comes before the line's LF, and
                // up to the first byte of 0x20 or below, which the LF is.
                uint32_t j = start + LowestSetBit64(high >> start);
                if (j < k) {
                    uint32_t wlen = LowestSetBit64(m.low >> j);
                    if (wlen > kDbMaxWordLength) return false;
                    if (!visit(wordBlock(window + j), wlen)) return false;
                }
                start = k + 1;
            } while (ends);
            pos += start;
            continue;
        }
        // A line of 64 bytes or more, as the line step takes it: at most 79
        // stored characters up to its LF, a CR right before the LF dropped.
        // Its LF lies in the 16 bytes after the window, searched without a
        // call, across which the loop could keep no vector in a register.
        static_assert(kLineBufferLength - 64 < 32);
        const uint32_t span = left < kLineBufferLength ? left : kLineBufferLength;
        if (span <= 64) return false;
        const uint32_t lfAfter = EqualMask(Load32(window + 64), '\n') & ((1u << (span - 64)) - 1);
        if (!lfAfter) return false;
        uint32_t at = 64 + LowestBit(lfAfter);
        uint32_t stored = (at > 0 && window[at - 1] == '\r') ? at : at + 1;
        if (stored > kLineMaxStored) return false;
        pos += at + 1;
        ++count;
        uint32_t i = 0;
        while (i < stored && static_cast<unsigned char>(window[i] - 1) < 0x20) ++i;
        if (i == stored || window[i] == 0) continue;
        uint32_t j = i;
        while (i < stored && window[i] > 0x20) ++i;
        uint32_t wlen = i - j;
        if (wlen > kDbMaxWordLength) return false;
        if (!visit(wordBlock(window + j), wlen)) return false;
    }
    *lines = count;
    return true;
}
#endif

}  // namespace VAQ_ISA
