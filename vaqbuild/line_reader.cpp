#include "vaqbuild/line_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vaqbuild/run_end.h"
#include "database/word_limits.h"
#include "vaqbuild/file_names.h"
#include "vaqbuild/read_digest.h"

LineState g_line;
bool g_lineVectorScan = true;
bool g_progressLineByLine = false;

namespace {

constexpr unsigned char kCtrlZ = 0x1A;

// Separators are the bytes 0x01 to 0x20.  A NUL ends the text of its line and
// every byte from 0x21 up is a word byte.
inline bool IsSeparator(unsigned char c) { return static_cast<unsigned char>(c - 1) < 0x20; }

// The bytes of a read, buffer[from, to): the text ends at a Ctrl-Z among
// them, else after them.
void EndAtCtrlZ(const unsigned char* buffer, uint32_t from, uint32_t to, TextFill* f) {
    const void* ctrlZ = std::memchr(buffer + from, kCtrlZ, to - from);
    f->end = ctrlZ ? static_cast<uint32_t>(static_cast<const unsigned char*>(ctrlZ) - buffer) : to;
    if (ctrlZ) f->atEnd = true;
}

// The reads of a refill: after the kept bytes at the front of buffer, reads
// until a whole line and the byte after it are there, or the file ended or
// a Ctrl-Z came; stops at a failed read.  The 32 bytes past the raw bytes
// are zeroed: a word near the end is copied as a block of 32 bytes, which
// then holds the same bytes whatever the buffer held before.
TextFill FillBuffer(PlatFile file, unsigned char* buffer, uint32_t kept, bool deferCtrlZ = false) {
    TextFill f = {kept, kept, 0, false, false, 0, false, 0};
    while (!f.atEnd && f.end < kTextLookahead) {
        uint32_t got = 0;
        if (!PlatRead(file, buffer + f.end, kTextReadLength + kTextLookahead - f.end, &got)) {
            f.error = PlatLastError();
            f.failed = true;
            break;
        }
        f.length = f.end + got - kept;
        if (got == 0) {
            f.atEnd = true;
            break;
        }
        if (deferCtrlZ && f.end + got >= kTextLookahead) {
            f.unscanned = true;
            f.unscannedFrom = f.end;
            f.end += got;
            break;
        }
        EndAtCtrlZ(buffer, f.end, f.end + got, &f);
    }
    std::memset(buffer + kept + f.length, 0, kDbMaxWordLength + 1);
    return f;
}

// The next refill into the buffer `ahead`, after the bytes from point on.
void FillAhead(TextStream* s, uint32_t point, bool deferCtrlZ) {
    uint32_t kept = s->end - point;
    std::memcpy(s->ahead, s->buffer + point, kept);
    s->aheadFill = FillBuffer(s->file, s->ahead, kept, deferCtrlZ);
    s->pending = true;
}

void EndRefill(TextStream* s, const TextFill& f) {
    if (f.failed) {
        // A failing disk must not pass for the end of the list: that would
        // build a truncated database and call it a success.
        PrintError("Error reading %s\n", s->name);
        ShowSystemError(f.error);
    }
    s->pos = 0;
    s->end = f.end;
    s->atEnd = f.atEnd;
    s->readFrom = f.kept;
    s->readLength = f.length;
    if (s->hashReads && !s->deferHash) HashLastRefill(s);
    ++s->refills;
}

}  // namespace

// Reads until a whole line and the byte after it are in the buffer, or the
// input has ended.
void RefillStream(TextStream* s) {
    if (s->pending) {
        s->pending = false;
        unsigned char* read = s->ahead;
        s->ahead = s->buffer;
        s->buffer = read;
        EndRefill(s, s->aheadFill);
        return;
    }
    uint32_t left = s->end - s->pos;
    std::memmove(s->buffer, s->buffer + s->pos, left);
    EndRefill(s, FillBuffer(s->file, s->buffer, left));
}

void ReadAhead(TextStream* s, uint32_t point) { FillAhead(s, point, false); }

void ReadAheadUnscanned(TextStream* s, uint32_t point) { FillAhead(s, point, true); }

void ScanAhead(TextStream* s) {
    TextFill& f = s->aheadFill;
    if (!f.unscanned) return;
    f.unscanned = false;
    EndAtCtrlZ(s->ahead, f.unscannedFrom, f.end, &f);
}

void HashLastRefill(TextStream* s) { VAQ_ISA::DigestLastRefill(s); }

namespace {

[[noreturn]] void ReportLineTooLong(LoopKind kind) {
    switch (kind) {
        case kLoopCommonWords:
            PrintError("Input line too long. Line %u, file %s.\n", g_line.lineCounter,
                       kCommonWordsName);
            WaitAndExit();
        case kLoopDictionaryPass1:
            PrintError("Input line too long. Line %u, file %s.\n", g_line.lineCounter,
                       kDictionaryName);
            ExitAtOnce();
        case kLoopDictionaryPass2:
            break;
    }
    PrintError("Input line too long. Line %u, file %s.", g_line.lineCounter,
               kDictionaryName);
    WaitAndExit();
}

void WriteStdout(const char* bytes, size_t length) {
#if defined(__GLIBC__)
    fwrite_unlocked(bytes, 1, length, stdout);
#else
    std::fwrite(bytes, 1, length, stdout);
#endif
}

// A progress line is its pass's text, the line counter and a CR:
// "1st pass. Line=%u\r", formatted here, as a dictionary of millions of
// lines prints one every 100 lines, and printf costs ten times as much.
constexpr size_t kProgressTextLength = 15;

const char* ProgressText(LoopKind kind) {
    return kind == kLoopDictionaryPass2 ? "2nd pass. Line=" : "1st pass. Line=";
}

}  // namespace

void PrintProgress(LoopKind kind) {
    char line[32];
    std::memcpy(line, ProgressText(kind), kProgressTextLength);
    char digits[10];
    int n = 0;
    for (uint32_t v = g_line.lineCounter; n == 0 || v != 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
    char* p = line + kProgressTextLength;
    while (n > 0) *p++ = digits[--n];
    *p++ = '\r';
    WriteStdout(line, static_cast<size_t>(p - line));
}

void PrintProgressFrom(LoopKind kind, uint32_t from, uint32_t to) {
    uint64_t n = (uint64_t{from} / 100 + 1) * 100;
    if (g_progressLineByLine || n > to) {
        for (; n <= to; n += 100) {
            g_line.lineCounter = static_cast<uint32_t>(n);
            PrintProgress(kind);
        }
        g_line.lineCounter = to;
        return;
    }
    // A big read holds thousands of progress lines: the digits are kept as
    // text and stepped by 100 in place, and the lines go out a buffer at a
    // time, the same bytes PrintProgress writes one by one.
    char digits[12];
    uint32_t length = 0;
    for (uint64_t v = n; v != 0; v /= 10) digits[length++] = static_cast<char>('0' + v % 10);
    std::reverse(digits, digits + length);
    char out[1u << 14];
    const char* text = ProgressText(kind);
    size_t used = 0;
    for (; n <= to; n += 100) {
        if (used > sizeof out - 32) {
            WriteStdout(out, used);
            used = 0;
        }
        std::memcpy(out + used, text, kProgressTextLength);
        std::memcpy(out + used + kProgressTextLength, digits, length);
        out[used + kProgressTextLength + length] = '\r';
        used += kProgressTextLength + length + 1;
        // n is a multiple of 100 of three digits or more: step its hundreds.
        int32_t i = static_cast<int32_t>(length) - 3;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, length++);
            digits[0] = '1';
        }
    }
    WriteStdout(out, used);
    g_line.lineCounter = to;
}

void AttachTextStream(TextStream* stream, PlatFile file, const char* name) {
    stream->file = file;
    stream->name = name;
    stream->pos = 0;
    stream->end = 0;
    stream->atEnd = false;
    stream->hashReads = false;
    stream->refills = 0;
    stream->lastDigest = {};
    stream->deferHash = false;
    stream->readFrom = 0;
    stream->readLength = 0;
    stream->pending = false;
    stream->ahead = nullptr;
    stream->buffer = stream->storage;
    std::memset(stream->buffer + kTextReadLength + kTextLookahead, 0, kTextScanPadding);
}

void OpenTextStream(TextStream* stream, const char* name, const char* failureFormat) {
    PlatFile file = kPlatNoFile;
    if (!PlatOpenRead(name, &file)) {
        PrintError(failureFormat, name);
        WaitAndExit();
    }
    AttachTextStream(stream, file, name);
}

void CloseTextStream(TextStream* stream) {
    // Closing a file only read cannot lose anything.
    (void)PlatClose(stream->file);
    stream->file = kPlatNoFile;
}

void ReportWordTooLong(const unsigned char* rawWord, uint32_t wlen) {
    for (uint32_t i = 0; i < wlen; ++i) g_line.word[i] = FoldChar(rawWord[i]);
    std::printf("Word too long.  Max length is 31 characters.\n");
    std::printf("  Word: '%.*s' at line %u.\n", static_cast<int>(wlen), g_line.word,
                g_line.lineCounter);
    WaitAndExit();
}

LineResult LineStep(TextStream* s, LoopKind kind) {
    if (NeedsRefill(s)) RefillStream(s);
    uint32_t avail = s->end - s->pos;
    if (avail == 0) return kLineEndOfInput;

    // Take one line as a read of at most 79 characters would: up to and with
    // its LF.  Only a CR right before a LF is dropped, so a stored line of
    // 79 characters spans at most 80 bytes of the file.
    const unsigned char* line = s->buffer + s->pos;
    uint32_t scan = avail < kLineBufferLength ? avail : kLineBufferLength;
    const void* lf = std::memchr(line, '\n', scan);
    uint32_t stored;
    bool endsWithLf = false;
    if (lf) {
        uint32_t at = static_cast<uint32_t>(static_cast<const unsigned char*>(lf) - line);
        stored = (at > 0 && line[at - 1] == '\r') ? at : at + 1;
        if (stored <= kLineMaxStored) {
            endsWithLf = true;
            s->pos += at + 1;
        } else {
            stored = kLineMaxStored;
            s->pos += stored;
        }
    } else {
        stored = avail < kLineMaxStored ? avail : kLineMaxStored;
        s->pos += stored;
    }
    // In the bytes line[0 .. stored) the dropped CR of a CR LF stands where
    // the LF is stored; both are separators, so the word is the same.

    ++g_line.lineCounter;
    if (kind != kLoopCommonWords && g_line.lineCounter % 100 == 0) PrintProgress(kind);

    // The length check counts every stored character, NUL bytes included.
    if (stored == kLineMaxStored && !endsWithLf) ReportLineTooLong(kind);

    uint32_t i = 0;
    while (i < stored && IsSeparator(line[i])) ++i;
    if (i == stored || line[i] == 0) return kLineNoWord;
    uint32_t j = i;
    while (i < stored && line[i] > 0x20) ++i;
    uint32_t wlen = i - j;
    if (wlen > kDbMaxWordLength) ReportWordTooLong(line + j, wlen);
#ifdef VAQ_HAVE_SSE2
    VAQ_ISA::Store32(g_line.word, VAQ_ISA::Fold32(VAQ_ISA::Load32(line + j)));
#else
    for (uint32_t t = 0; t < kDbMaxWordLength + 1; ++t) g_line.word[t] = FoldChar(line[j + t]);
#endif
    g_line.wordLen = wlen;
    return kLineWord;
}
