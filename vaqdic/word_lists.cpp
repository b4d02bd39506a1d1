// The two list engines' shared reading of a file's start, then prepare's
// engine; lint's is in lint_list.cpp.
#include "vaqdic/word_lists.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <cstring>

#include "database/word_limits.h"
#include "database/word_rules.h"

namespace {

// Whether, in each group of `step` bytes of p[0, m), the bytes nulFrom to
// nulTo are NUL and some other byte is not: the high bytes of text whose
// characters are all below 256 (UTF-16, step 2), or below 256 in UTF-32
// (step 4: bytes 1 to 3 little-endian, 0 to 2 big-endian).
bool NulsOnly(const unsigned char* p, size_t m, size_t step, size_t nulFrom, size_t nulTo) {
    bool text = false;
    for (size_t i = 0; i + step <= m; i += step)
        for (size_t k = 0; k < step; ++k) {
            bool mustBeNul = k >= nulFrom && k <= nulTo;
            if (mustBeNul && p[i + k] != 0) return false;
            if (!mustBeNul && p[i + k] != 0) text = true;
        }
    return text;
}

// Every LF of p[0, m) is one half of a two-byte character whose other half
// is NUL, at least one LF is, and no other byte on the LF's side is NUL.
bool LineEndsAsUtf16(const unsigned char* p, size_t m, size_t lfSide) {
    bool seen = false;
    for (size_t i = 0; i + 2 <= m; i += 2) {
        unsigned char mine = p[i + lfSide], other = p[i + 1 - lfSide];
        if (mine == 0) return false;
        if (mine == '\n') {
            if (other != 0) return false;
            seen = true;
        } else if (p[i + 1 - lfSide] == '\n') {
            return false;
        }
    }
    return seen;
}

}  // namespace

WideText DetectWideText(const unsigned char* p, size_t n) {
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) return WideText::kUtf32;
    if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) return WideText::kUtf32;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) return WideText::kUtf16;
    if (n < 4) return WideText::kNone;
    size_t m = std::min(n, kListSniffLength);
    if (m >= 8 && NulsOnly(p, m & ~size_t{3}, 4, 1, 3)) return WideText::kUtf32LE;
    if (m >= 8 && NulsOnly(p, m & ~size_t{3}, 4, 0, 2)) return WideText::kUtf32BE;
    m &= ~size_t{1};
    if (NulsOnly(p, m, 2, 1, 1) || LineEndsAsUtf16(p, m, 0)) return WideText::kUtf16LE;
    if (NulsOnly(p, m, 2, 0, 0) || LineEndsAsUtf16(p, m, 1)) return WideText::kUtf16BE;
    return WideText::kNone;
}

const char* WideTextName(WideText text) {
    switch (text) {
        case WideText::kUtf16: return "UTF-16";
        case WideText::kUtf16LE: return "UTF-16LE";
        case WideText::kUtf16BE: return "UTF-16BE";
        case WideText::kUtf32: return "UTF-32";
        case WideText::kUtf32LE: return "UTF-32LE";
        case WideText::kUtf32BE: return "UTF-32BE";
        case WideText::kNone: break;
    }
    return "";
}

bool StartsWithUtf8Bom(const unsigned char* p, size_t n) {
    return n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF;
}

// ---------------------------------------------------------------- prepare

namespace {

constexpr uint32_t kWordLengthBits = 5;

void Note(PrepareRun* run, PrepareNoteKind kind, const unsigned char* word, size_t wordLen, uint32_t column,
          char32_t character, uint32_t length) {
    PrepareNote note{kind,   run->line, std::string_view(reinterpret_cast<const char*>(word), wordLen),
                     column, character, length};
    run->sink(run->context, note);
}

// Checks that [p, p + n) is UTF-8; on the first invalid byte returns its
// index, else n.
size_t FirstInvalidUtf8(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        size_t took = DecodeUtf8(p + i, n - i, &cp);
        if (took == 0) return i;
        i += took;
    }
    return n;
}

// Byte tables, made once from the rules they stand for, so that the loop
// over millions of words makes no call per byte.
struct ByteTables {
    bool cp1252Defined[256];  // the byte is a character of Windows-1252
};

const ByteTables& Tables() {
    static const ByteTables tables = [] {
        ByteTables t{};
        for (unsigned c = 0; c < 256; ++c) {
            t.cp1252Defined[c] = Cp1252ToUnicode(static_cast<unsigned char>(c)) != kNoChar;
        }
        return t;
    }();
    return tables;
}

void KeepWord(PrepareRun* run, const unsigned char* folded, uint32_t len) {
    uint64_t key = 0;
    for (uint32_t i = 0; i < 8; ++i) key = key << 8 | (i < len ? folded[i] : 0);
    uint64_t offset = run->arena.size();
    run->arena.resize(offset + len);
    std::memcpy(run->arena.data() + offset, folded, len);
    run->words.push_back({key, offset << kWordLengthBits | len});
}

}  // namespace

// ---- Lines longer than the buffer ----

uint32_t LineSqueeze::Column(size_t k) const {
    uint64_t column = k + 1;
    for (int i = 0; i < gapCount; ++i)
        if (gaps[i].at <= k) column += gaps[i].bytes;
    return static_cast<uint32_t>(std::min<uint64_t>(column, UINT32_MAX));
}

namespace {

// The line's squeeze, which is then gone from the run: the next line starts
// whole.
LineSqueeze TakeSqueezed(PrepareRun* run) {
    LineSqueeze q = run->squeeze;
    run->squeeze = LineSqueeze{};
    return q;
}

void AddGap(LineSqueeze* q, size_t at, uint64_t bytes) {
    for (int i = 0; i < q->gapCount; ++i)
        if (q->gaps[i].at == at) {
            q->gaps[i].bytes += bytes;
            return;
        }
    if (q->gapCount < 3) q->gaps[q->gapCount++] = {at, bytes};
}

// How many bytes at the end of [p, p + n) begin a UTF-8 character that the
// next bytes may complete: a lead byte and fewer continuation bytes than it
// asks for.
size_t UnfinishedUtf8(const unsigned char* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        unsigned char c = p[n - back];
        if ((c & 0xC0) == 0x80) continue;
        size_t wants = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        return wants > back ? back : 0;
    }
    return 0;
}

// The start of the character at or after k, at most end.
size_t CharacterStart(TextEncoding encoding, const unsigned char* s, size_t k, size_t end) {
    if (encoding != TextEncoding::kUtf8) return k;
    while (k < end && (s[k] & 0xC0) == 0x80) ++k;
    return k;
}

// The bytes of a long line kept in full, from its word on: as many as a
// note shows of it (60, and the "..." that says more follows).
constexpr size_t kKeptOfLongLine = 64;

// One line, without its line end: [s, s + len), its word at [j, wordEnd).
// Returns false on invalid UTF-8.
bool PrepareLine(PrepareRun* run, const unsigned char* s, size_t len, size_t j, size_t wordEnd) {
    ++run->line;
    const ByteTables& t = Tables();
    // What PrepareSqueezeLine took out of a long line, for this line only.
    const LineSqueeze squeezed = TakeSqueezed(run);
    bool nul = false, ctrlZ = false, more = false;
    for (size_t k = 0; k < j; ++k) {
        nul |= s[k] == kNul;
        ctrlZ |= s[k] == kCtrlZ;
    }
    for (size_t k = wordEnd; k < len; ++k) {
        unsigned char c = s[k];
        if (c > kBlankLimit) {
            more = true;
        } else {
            nul |= c == kNul;
            ctrlZ |= c == kCtrlZ;
        }
    }

    // Convert and fold the word, then check the whole line's encoding
    // before anything is reported of it.
    unsigned char folded[kDbMaxWordLength + 1];
    uint32_t outLen = 0;
    char32_t badCharacter = 0;
    uint32_t badColumn = 0;
    bool unconvertible = false;
    size_t badAt = 0;
    size_t k = j;
    char32_t previous = 0;  // the character a combining mark may compose with
    while (k < wordEnd) {
        unsigned char c = s[k];
        unsigned char b = c;
        size_t took = 1;
        if (c < 0x80) {
            previous = c;
        } else {
            if (run->encoding == TextEncoding::kUtf8) {
                char32_t cp;
                took = DecodeUtf8(s + k, wordEnd - k, &cp);
                if (took == 0) {
                    Note(run, kPrepareInvalidUtf8, s + j, wordEnd - j, squeezed.Column(k), c, 0);
                    return false;
                }
                if (ComposesWith(&previous, cp, &b)) {
                    // The letter before and this mark are one character.
                    if (outLen - 1 < sizeof folded) folded[outLen - 1] = FoldChar(b);
                    k += took;
                    continue;
                }
                if (!UnicodeToCp1252(cp, &b) && !unconvertible) {
                    unconvertible = true;
                    badCharacter = cp;
                    badColumn = squeezed.Column(k);
                    badAt = k;
                }
            } else if (!t.cp1252Defined[c] && !unconvertible) {
                unconvertible = true;
                badCharacter = c;
                badColumn = squeezed.Column(k);
                badAt = k;
            }
        }
        if (outLen < sizeof folded) folded[outLen] = FoldChar(b);
        ++outLen;
        k += took;
    }
    // A character taken out of the word comes before any that follows it.
    if (squeezed.badGone && (!unconvertible || badAt >= squeezed.badGoneFrom)) {
        unconvertible = true;
        badCharacter = squeezed.badGoneCharacter;
        badColumn = squeezed.badGoneColumn;
    }
    const uint64_t wordLength = outLen + squeezed.wordCharsGone;
    if (run->encoding == TextEncoding::kUtf8 && wordEnd < len) {
        size_t bad = wordEnd + FirstInvalidUtf8(s + wordEnd, len - wordEnd);
        if (bad < len) {
            Note(run, kPrepareInvalidUtf8, s + j, wordEnd - j, squeezed.Column(bad), s[bad], 0);
            return false;
        }
    }

    if (nul) {
        ++run->counts.nulBytes;
        Note(run, kPrepareNulByte, s + j, wordEnd - j, 0, 0, 0);
    }
    if (ctrlZ) {
        ++run->counts.ctrlZBytes;
        Note(run, kPrepareCtrlZ, s + j, wordEnd - j, 0, 0, 0);
    }
    if (j == wordEnd) return true;
    ++run->counts.read;
    if (unconvertible) {
        ++run->counts.droppedCharacter;
        Note(run, kPrepareDroppedCharacter, s + j, wordEnd - j, badColumn, badCharacter, 0);
        return true;
    }
    if (wordLength > kDbMaxWordLength) {
        ++run->counts.droppedTooLong;
        Note(run, kPrepareDroppedTooLong, s + j, wordEnd - j, 0, 0,
             static_cast<uint32_t>(std::min<uint64_t>(wordLength, UINT32_MAX)));
        return true;
    }
    if (more) {
        ++run->counts.moreAfterWord;
        Note(run, kPrepareMoreAfterWord, s + j, len - j, 0, 0, 0);
    }
    KeepWord(run, folded, outLen);
    return true;
}

// A hint that the bytes at p will be read soon; no effect on what is read.
inline void PrefetchForRead(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

uint32_t LengthOf(const PreparedWord& w) { return static_cast<uint32_t>(w.where & ((1u << kWordLengthBits) - 1)); }
uint64_t OffsetOf(const PreparedWord& w) { return w.where >> kWordLengthBits; }

// CompareWords on the bytes past the first eight, the keys being equal.
int32_t CompareTails(const unsigned char* arena, const PreparedWord& a, const PreparedWord& b) {
    int32_t la = static_cast<int32_t>(LengthOf(a)) - 8, lb = static_cast<int32_t>(LengthOf(b)) - 8;
    if (la < 0) la = 0;
    if (lb < 0) lb = 0;
    return CompareWords(la, arena + OffsetOf(a) + 8, lb, arena + OffsetOf(b) + 8);
}

// Places every word in the bucket of its first two bytes, in place (each
// word moves along a cycle into its bucket's next free slot), and returns
// the buckets' starts.
std::vector<size_t> PartitionByFirstBytes(std::vector<PreparedWord>* words) {
    constexpr size_t kBuckets = 1 << 16;
    std::vector<size_t> start(kBuckets + 1, 0);
    for (const PreparedWord& w : *words) ++start[(w.key >> 48) + 1];
    for (size_t b = 0; b < kBuckets; ++b) start[b + 1] += start[b];
    std::vector<size_t> next(start.begin(), start.end() - 1);
    PreparedWord* data = words->data();
    for (size_t b = 0; b < kBuckets; ++b) {
        while (next[b] < start[b + 1]) {
            PreparedWord w = data[next[b]];
            size_t wb = static_cast<size_t>(w.key >> 48);
            while (wb != b) {
                std::swap(w, data[next[wb]++]);
                wb = static_cast<size_t>(w.key >> 48);
            }
            data[next[b]++] = w;
        }
    }
    return start;
}

}  // namespace

void PrepareStart(PrepareRun* run, TextEncoding encoding, bool common, PrepareNoteSink sink, void* context) {
    run->encoding = encoding;
    run->common = common;
    run->sink = sink;
    run->context = context;
    run->arena.clear();
    run->words.clear();
    run->counts = PrepareCounts{};
    run->line = 0;
    run->squeeze = LineSqueeze{};
    run->fileStart = true;
}

void PrepareReserve(PrepareRun* run, uint64_t inputBytes) {
    // Every word is shorter than its line; an average line of English or
    // German is about ten bytes.  Only a guess: a list of long lines needs
    // far less, so room that cannot be had is not taken, and the storage
    // grows as the words come.
    try {
        run->arena.reserve(run->arena.size() + inputBytes);
        run->words.reserve(run->words.size() + inputBytes / 8);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

void PrepareBeginFile(PrepareRun* run) {
    run->line = 0;
    run->fileStart = true;
    run->squeeze = LineSqueeze{};
}

bool PrepareSqueezeLine(PrepareRun* run, unsigned char* s, size_t* length) {
    const ByteTables& t = Tables();
    const bool utf8 = run->encoding == TextEncoding::kUtf8;
    size_t n = *length;
    // A CR at the end may be the line's end, with its LF still to come.
    const bool crAtEnd = n > 0 && s[n - 1] == '\r';
    if (crAtEnd) --n;
    auto cut = [&](size_t from, size_t to, const unsigned char* put, size_t putLength) {
        std::memmove(s + from + putLength, s + to, n - to);
        if (putLength > 0) std::memcpy(s + from, put, putLength);
        n -= to - from - putLength;
    };
    // The blanks before the word: whether they hold a NUL or a Ctrl-Z.
    size_t j = 0;
    bool nul = false, ctrlZ = false;
    for (; j < n && s[j] <= kBlankLimit; ++j) nul |= s[j] == kNul, ctrlZ |= s[j] == kCtrlZ;
    if (j > 3) {
        unsigned char put[3];
        size_t m = 0;
        if (nul) put[m++] = kNul;
        if (ctrlZ) put[m++] = kCtrlZ;
        put[m++] = ' ';
        AddGap(&run->squeeze, 0, j - m);
        cut(0, j, put, m);
        j = m;
    }
    size_t wordEnd = j;
    while (wordEnd < n && s[wordEnd] > kBlankLimit) ++wordEnd;
    // The middle of a long word: its characters counted, the first that
    // Windows-1252 lacks noted, a byte that is no UTF-8 judged at once.
    const size_t wordKept = CharacterStart(run->encoding, s, j + kKeptOfLongLine, wordEnd);
    const size_t wordStop = wordEnd - (wordEnd == n && utf8 ? UnfinishedUtf8(s, n) : 0);
    if (wordEnd - j > 2 * kKeptOfLongLine && wordStop > wordKept) {
        uint64_t characters = 0;
        for (size_t k = wordKept; k < wordStop;) {
            unsigned char c = s[k], b = c;
            size_t took = 1;
            bool lacking = false;
            if (utf8 && c >= 0x80) {
                char32_t cp;
                took = DecodeUtf8(s + k, wordStop - k, &cp);
                if (took == 0) {
                    // The line is not UTF-8, whatever follows: judged as a
                    // line that ends just past the byte.
                    size_t end = std::max(k + 1, std::min(wordEnd, j + kKeptOfLongLine + 1));
                    PrepareLine(run, s, end, j, end);
                    return false;
                }
                lacking = !UnicodeToCp1252(cp, &b);
                if (lacking && !run->squeeze.badGone) run->squeeze.badGoneCharacter = cp;
            } else if (!utf8 && !t.cp1252Defined[c]) {
                lacking = true;
                if (!run->squeeze.badGone) run->squeeze.badGoneCharacter = c;
            }
            if (lacking && !run->squeeze.badGone) {
                run->squeeze.badGone = true;
                run->squeeze.badGoneColumn = run->squeeze.Column(k);
                run->squeeze.badGoneFrom = wordKept;
            }
            ++characters;
            k += took;
        }
        run->squeeze.wordCharsGone += characters;
        AddGap(&run->squeeze, wordKept, wordStop - wordKept);
        cut(wordKept, wordStop, nullptr, 0);
        wordEnd -= wordStop - wordKept;
    }
    // The rest after the word: whether it holds a NUL, a Ctrl-Z, a word
    // byte, and a byte that is no UTF-8 (judged at once).
    if (wordEnd < n) {
        // The blank that ends the word stays, so that no mark joins it.
        const size_t restKept = std::max(wordEnd + 1, CharacterStart(run->encoding, s, j + kKeptOfLongLine, n));
        const size_t restStop = n - (utf8 ? UnfinishedUtf8(s, n) : 0);
        if (restStop > restKept + 3) {
            if (utf8) {
                size_t bad = restKept + FirstInvalidUtf8(s + restKept, restStop - restKept);
                if (bad < restStop) {
                    PrepareLine(run, s, bad + 1, j, wordEnd);
                    return false;
                }
            }
            bool more = false;
            nul = ctrlZ = false;
            for (size_t k = restKept; k < restStop; ++k) {
                more |= s[k] > kBlankLimit;
                nul |= s[k] == kNul;
                ctrlZ |= s[k] == kCtrlZ;
            }
            unsigned char put[3];
            size_t m = 0;
            if (nul) put[m++] = kNul;
            if (ctrlZ) put[m++] = kCtrlZ;
            if (more) put[m++] = 'x';
            AddGap(&run->squeeze, restKept, restStop - restKept - m);
            cut(restKept, restStop, put, m);
        }
    }
    if (crAtEnd) s[n++] = '\r';
    *length = n;
    return true;
}

bool PrepareFeed(PrepareRun* run, const unsigned char* p, size_t n, bool last, size_t* taken) {
    size_t pos = 0;
    *taken = 0;
    if (run->fileStart) {
        if (n < kListSniffLength && !last) return true;
        run->fileStart = false;
        // Windows-1252 given by the user is obeyed, whatever its bytes
        // look like (a list may begin with 'þÿ').
        WideText wide = run->encoding == TextEncoding::kWindows1252 ? WideText::kNone : DetectWideText(p, n);
        if (wide != WideText::kNone) {
            run->line = 1;
            PrepareNote note{kPrepareUtf16, 1, {}, 1, 0, 0, wide};
            run->sink(run->context, note);
            return false;
        }
        if (StartsWithUtf8Bom(p, n)) {
            pos = 3;
            if (run->encoding == TextEncoding::kWindows1252) {
                run->line = 1;
                Note(run, kPrepareBomInWindows1252, p, 0, 1, 0, 0);
                run->line = 0;
            }
        }
    }
    while (pos < n) {
        const unsigned char* s = p + pos;
        size_t rest = n - pos;
        // One pass to the line's end: the blanks before the word, the word,
        // and the rest of the line.
        size_t k = 0;
        while (k < rest && s[k] <= kBlankLimit && s[k] != '\n' && s[k] != '\r') ++k;
        size_t j = k;
        while (k < rest && s[k] > kBlankLimit) ++k;
        size_t wordEnd = k;
        while (k < rest && s[k] != '\n' && s[k] != '\r') ++k;
        size_t endLength = 1;
        if (k == rest) {
            if (!last) break;
            endLength = 0;
        } else if (s[k] == '\r') {
            if (k + 1 == rest) {
                if (!last) break;  // a LF may follow in the next piece
            } else if (s[k + 1] == '\n') {
                endLength = 2;
            }
        }
        if (!PrepareLine(run, s, k, j, wordEnd)) return false;
        pos += k + endLength;
    }
    *taken = pos;
    return true;
}

void PrepareFinish(PrepareRun* run) {
    std::vector<PreparedWord>& words = run->words;
    if (!run->common && !words.empty()) {
        const unsigned char* arena = run->arena.data();
        auto less = [arena](const PreparedWord& a, const PreparedWord& b) {
            if (a.key != b.key) return a.key < b.key;
            return CompareTails(arena, a, b) < 0;
        };
        // A short list is sorted at once; a long one first falls into the
        // buckets of its first two bytes, which are then sorted each.
        if (words.size() < (1u << 16)) {
            std::sort(words.begin(), words.end(), less);
        } else {
            std::vector<size_t> start = PartitionByFirstBytes(&words);
            for (size_t b = 0; b + 1 < start.size(); ++b)
                if (start[b + 1] - start[b] > 1)
                    std::sort(words.begin() + static_cast<ptrdiff_t>(start[b]),
                              words.begin() + static_cast<ptrdiff_t>(start[b + 1]), less);
        }
        size_t kept = 1;
        for (size_t i = 1; i < words.size(); ++i) {
            const PreparedWord& before = words[kept - 1];
            if (words[i].key == before.key && CompareTails(arena, words[i], before) == 0) continue;
            words[kept++] = words[i];
        }
        run->counts.duplicates = words.size() - kept;
        words.resize(kept);
    }
    run->counts.written = words.size();
}

bool PrepareOutput(const PrepareRun* run, bool (*write)(void* context, const unsigned char* p, size_t n),
                   void* context) {
    constexpr size_t kPiece = 1 << 20;
    size_t total = run->arena.size() + run->words.size();  // at least the output's size
    std::vector<unsigned char> out(std::min(total, kPiece) + kDbMaxWordLength + 1);
    size_t used = 0;
    const unsigned char* arena = run->arena.data();
    const size_t count = run->words.size();
    for (size_t i = 0; i < count; ++i) {
        const PreparedWord& w = run->words[i];
        // Sorted words lie anywhere in the arena: ask for the bytes of a
        // word some way ahead while this one is copied.
        constexpr size_t kAhead = 16;
        if (i + kAhead < count) PrefetchForRead(arena + OffsetOf(run->words[i + kAhead]));
        uint32_t len = LengthOf(w);
        std::memcpy(out.data() + used, arena + OffsetOf(w), len);
        used += len;
        out[used++] = '\n';
        if (used >= kPiece) {
            if (!write(context, out.data(), used)) return false;
            used = 0;
        }
    }
    return used == 0 || write(context, out.data(), used);
}
