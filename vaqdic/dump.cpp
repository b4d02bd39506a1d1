// vaqdic dump [--common] FILE: the words one a line, in file order.
//
// The words go out in runs of stored words that the reader copies as lines
// 64 bytes at a time (DbStoredLines), converted to UTF-8 a run at a time
// when asked; the entry that ends a run goes through the entry walk, which
// says why it is not written.  Where the process has two processors, a
// thread of its own writes each full buffer while the walk fills the next.
#include <bit>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define VAQ_DUMP_SSSE3 1
#endif

namespace {

// Each byte of a stored word as the output encoding writes it: up to three
// bytes of UTF-8, or the byte itself in Windows-1252, then their number;
// no bytes for one the encoding cannot show (the five bytes Windows-1252
// leaves undefined, in UTF-8).  Four bytes a form, for one load and one
// store a byte.
struct ByteForms {
    unsigned char of[256][4];
    explicit ByteForms(TextEncoding encoding) {
        for (unsigned b = 0; b < 256; ++b) {
            std::string form;
            Cp1252ToConsole(std::string_view(reinterpret_cast<const char*>(&b), 1), encoding, &form);
            std::memset(of[b], 0, 4);
            std::memcpy(of[b], form.data(), form.size());
            of[b][3] = static_cast<unsigned char>(form.size());
        }
    }
};

// The words go into one buffer of this size and out when it is full.
constexpr size_t kOutLength = size_t{1} << 20;
// Room for the longest line: 31 characters of 3 bytes and a line end.
constexpr size_t kLineRoom = 3 * kDbMaxWordLength + 1;
// A run of stored words is taken when the buffer has at least this much
// room left, and is written as it stands in Windows-1252; for UTF-8 it is
// put in a stretch of this size first, small enough to stay in the
// processor's nearest caches, and converted from there.
constexpr size_t kRunLength = size_t{64} << 10;
// The buffer: what it holds when it is written out, and the longest that
// can come after that (one line, or a run in UTF-8 and the wide stores
// past its end).
constexpr size_t kBufferLength = kOutLength + (3 * kRunLength + 64 > kLineRoom ? 3 * kRunLength + 64 : kLineRoom);

struct Dump {
    const CliArgs& args;
    const std::string& path;
    TextEncoding encoding;
    bool asStored;  // Windows-1252: the words as the file holds them
    ByteForms forms;
    // Two buffers where an output thread writes one while the walk fills
    // the other; out is the one being filled.
    std::unique_ptr<char[]> buffers[2];
    char* out = nullptr;
    size_t used = 0;
    int status = kExitYes;
    OutputThread writer;
    bool threaded = false;

    Dump(const CliArgs& a, const std::string& p, TextEncoding e)
        : args(a), path(p), encoding(e), asStored(e == TextEncoding::kWindows1252), forms(e) {
        buffers[0].reset(new char[kBufferLength]);
        out = buffers[0].get();
        if (StartOutputThread(&writer)) {
            buffers[1].reset(new char[kBufferLength]);
            threaded = true;
        }
    }
};

// The buffer, once full, goes out: to the output thread, or written here.
void Flush(Dump* d) {
    if (d->threaded) {
        HandOutput(&d->writer, std::string_view(d->out, d->used));
        d->out = d->out == d->buffers[0].get() ? d->buffers[1].get() : d->buffers[0].get();
    } else {
        WriteOut(std::string_view(d->out, d->used));
    }
    d->used = 0;
}

// Everything so far written out, before a diagnostic or the command's end.
void FlushAll(Dump* d) {
    if (d->threaded) AwaitOutput(&d->writer);
    WriteOut(std::string_view(d->out, d->used));
    d->used = 0;
}

// One entry as the walk meets it: its line, or a warning that it is not
// written.
void WriteEntry(Dump* d, const DbEntry& e, bool stored) {
    bool written = stored;
    char* out = d->out;
    if (written && d->asStored) {
        std::memcpy(out + d->used, e.word, e.length);
        d->used += e.length;
    } else if (written) {
        const size_t mark = d->used;
        for (uint32_t i = 0; i < e.length && written; ++i) {
            const unsigned char* form = d->forms.of[e.word[i]];
            std::memcpy(out + d->used, form, 4);
            d->used += form[3];
            written = form[3] != 0;
        }
        if (!written) d->used = mark;
    }
    if (!written) {
        FlushAll(d);
        std::string_view word(reinterpret_cast<const char*>(e.word), e.length);
        if (!DbIsStoredWord(e.word, e.length) || d->asStored)
            Diagnose(d->args.command, "%s: offset %" PRIu64 ": '%s' is no stored word; not written",
                     DisplayName(d->path).c_str(), e.offset, DisplayText(word, d->encoding).c_str());
        else
            Diagnose(d->args.command, "%s: offset %" PRIu64 ": '%s' cannot be written in %s; not written",
                     DisplayName(d->path).c_str(), e.offset, DisplayText(word, d->encoding).c_str(),
                     EncodingName(d->encoding));
        d->status = kExitNo;
        return;
    }
    out[d->used++] = '\n';
    if (d->used >= kOutLength) Flush(d);
}

// The bytes above 0x7F among the 64 at p, one bit each.
uint64_t HighBytes(const unsigned char* p) {
    uint64_t bits = 0;
#if defined(__SSE2__) || defined(_M_X64)
    for (unsigned k = 0; k < 4; ++k)
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(
                    _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)))))
                << (16 * k);
#else
    for (unsigned k = 0; k < 64; ++k) bits |= static_cast<uint64_t>(p[k] >> 7) << k;
#endif
    return bits;
}

#ifdef VAQ_DUMP_SSSE3
// Sixteen bytes of ASCII and of 0xA0 to 0xFF in UTF-8, where the processor
// has SSSE3's byte shuffle: each such byte above 0x7F is two bytes, a lead
// of 0xC2 or 0xC3 and the byte with its bit 6 cleared.  Each byte's lead
// and its byte (so cleared) are put side by side, and a shuffle keeps, for
// each eight bytes, both of each byte above 0x7F and the second of each
// other: kept[m] for the eight whose bits above 0x7F are m.
struct Latin1Shuffles {
    alignas(16) unsigned char kept[256][16];
    unsigned char length[256];
    Latin1Shuffles() {
        for (unsigned m = 0; m < 256; ++m) {
            unsigned n = 0;
            std::memset(kept[m], 0x80, 16);
            for (unsigned i = 0; i < 8; ++i) {
                if (m >> i & 1) kept[m][n++] = static_cast<unsigned char>(2 * i);
                kept[m][n++] = static_cast<unsigned char>(2 * i + 1);
            }
            length[m] = static_cast<unsigned char>(n);
        }
    }
};

// The sixteen bytes at p in UTF-8 at o, as many bytes as that takes, and 32
// bytes of room; false, with nothing written, when one of them lies in
// 0x80 to 0x9F, whose forms are other.
__attribute__((target("ssse3"))) bool Latin1InUtf8(const Latin1Shuffles& t, const unsigned char* p, char** o) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(0xA0)))) != 0) return false;
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
    const __m128i lead = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(x, 6), _mm_set1_epi8(3)), _mm_set1_epi8(static_cast<char>(0xC0)));
    const __m128i byte = _mm_andnot_si128(_mm_and_si128(_mm_cmplt_epi8(x, _mm_setzero_si128()), _mm_set1_epi8(0x40)), x);
    const __m128i pairs[2] = {_mm_unpacklo_epi8(lead, byte), _mm_unpackhi_epi8(lead, byte)};
    for (unsigned k = 0; k < 2; ++k) {
        const unsigned m = high >> (8 * k) & 0xFF;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(*o),
                         _mm_shuffle_epi8(pairs[k], _mm_load_si128(reinterpret_cast<const __m128i*>(t.kept[m]))));
        *o += t.length[m];
    }
    return true;
}
#endif

// The lines of a run in UTF-8 at out; false when some byte has no form in
// UTF-8, and then what is at out is not to be used.  The stretch of ASCII
// bytes before each byte above 0x7F is copied as it is, 32 bytes at a time,
// and that byte goes through the table; with SSSE3, 64 bytes that hold
// such bytes go 16 at a time by shuffles (Latin1InUtf8), but for those
// 16 that hold a byte of 0x80 to 0x9F.  The run has 64 bytes of room past
// its end, and out room for three bytes a byte and 64 more.
bool RunInUtf8(const ByteForms& forms, const unsigned char* run, size_t length, char* out, size_t* written) {
#ifdef VAQ_DUMP_SSSE3
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    static const Latin1Shuffles t;
#endif
    char* o = out;
    bool missing = false;
    size_t from = 0;  // the first byte not yet converted
    // The bytes from `from` up to `to`, all ASCII, as they are.
    auto copyAscii = [&](size_t to) {
        std::memcpy(o, run + from, 32);
        if (to - from > 32) std::memcpy(o + 32, run + from + 32, to - from - 32);
        o += to - from;
        from = to;
    };
    // The bytes above 0x7F at block + i for each bit i of high, each through
    // the table after the ASCII before it.
    auto viaTable = [&](size_t block, uint64_t high) {
        for (; high; high &= high - 1) {
            const size_t at = block + static_cast<size_t>(std::countr_zero(high));
            copyAscii(at);
            const unsigned char* form = forms.of[run[at]];
            std::memcpy(o, form, 4);
            o += form[3];
            missing |= form[3] == 0;
            ++from;
        }
    };
    for (size_t block = 0; block < length; block += 64) {
        uint64_t high = HighBytes(run + block);
        if (length - block < 64) {
            viaTable(block, high & ((uint64_t{1} << (length - block)) - 1));
            break;
        }
        if (!high) continue;
#ifdef VAQ_DUMP_SSSE3
        if (shuffles) {
            copyAscii(block);
            for (size_t at = block; at < block + 64; at += 16) {
                if (Latin1InUtf8(t, run + at, &o)) {
                    from = at + 16;
                } else {
                    viaTable(at, high >> (at - block) & 0xFFFF);
                    copyAscii(at + 16);
                }
            }
            continue;
        }
#endif
        viaTable(block, high);
    }
    std::memcpy(o, run + from, length - from);
    o += length - from;
    *written = static_cast<size_t>(o - out);
    return !missing;
}

// The entries of a run, for the run's walk by DbNextEntry that it stands
// for: run holds their lines, and the first one's length byte is at offset.
void WriteRunEntries(Dump* d, DbBytes bytes, uint64_t offset, const unsigned char* run, size_t length) {
    for (size_t line = 0; line < length;) {
        const unsigned char* end = static_cast<const unsigned char*>(std::memchr(run + line, '\n', length - line));
        DbEntry e;
        e.offset = offset + line;
        e.length = static_cast<uint32_t>(end - (run + line));
        e.word = bytes.data + e.offset + 1;
        WriteEntry(d, e, true);
        line += e.length + 1;
    }
}

int RunDump(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    OpenedDatabase db;
    if (!OpenUsableDatabase(args, path, true, &db)) return kExitError;
    const DbLayout& layout = db.layout;
    const DbBytes bytes = db.file.bytes;
    UseLargeOutputBuffer(encoding);
    const bool common = args.Has("common");
    DbCursor cur = common ? DbCommonWords(layout) : DbLexicon(layout);
    Dump d(args, path, encoding);
    std::unique_ptr<unsigned char[]> run(d.asStored ? nullptr : new unsigned char[kRunLength + 64]());
    DbEntry e;
    DbEntryStatus entry;
    for (;;) {
        // Runs of stored words, as the walk below would write them, and
        // the entry walk for whatever ends a run.
        if (d.used + kRunLength > kOutLength) Flush(&d);
        if (d.asStored) {
            const size_t length =
                DbStoredLines(bytes, &cur, reinterpret_cast<unsigned char*>(d.out + d.used), kOutLength - d.used);
            d.used += length;
            if (length) continue;
        } else {
            const uint64_t offset = cur.at;
            const size_t length = DbStoredLines(bytes, &cur, run.get(), kRunLength);
            if (length) {
                size_t written;
                if (RunInUtf8(d.forms, run.get(), length, d.out + d.used, &written))
                    d.used += written;
                else
                    WriteRunEntries(&d, bytes, offset, run.get(), length);
                continue;
            }
        }
        if ((entry = DbNextEntry(bytes, &cur, &e)) != DbEntryStatus::kEntry) break;
        // A blank or a control byte would make another word, or none, of
        // the line; a capital would be folded by the builder.
        WriteEntry(&d, e, DbIsStoredEntry(bytes, e));
    }
    FlushAll(&d);
    if (d.threaded) FinishOutputThread(&d.writer);
    if (entry != DbEntryStatus::kEnd || e.offset + 1 != cur.end) {
        ReportDamagedSection(args, path, e.offset, common, "");
        d.status = kExitNo;
    }
    if (!CloseDatabase(args, &db)) return kExitError;
    return d.status;
}

}  // namespace

const CliCommand kDumpCommand = {
    "dump",
    "[OPTIONS] FILE",
    "write the words of a database, one a line",
    "Writes the lexicon's words, or with --common the common words, one a line in\n"
    "file order.  With --encoding windows-1252 the two dumps, saved as\n"
    "VAQ_DICTIONARY.TXT and VAQ_COMMONWORDS.TXT, build the same database again,\n"
    "byte for byte.  A word that the output encoding cannot show is not written,\n"
    "with a warning.\n"
    "\n"
    "Exit status: 0 every word written, 1 some word not written or the section\n"
    "damaged, 2 an error.\n",
    {{"common", 'c', nullptr, "write the common words instead of the lexicon"}, EncodingOption()},
    1,
    1,
    RunDump,
};
