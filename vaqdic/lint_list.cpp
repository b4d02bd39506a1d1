// lint's engine: a list read exactly as vaqbuild's line step reads it,
// every problem reported as it comes.
#include <cstring>

#include "database/word_limits.h"
#include "vaqdic/word_lists.h"
#include "database/word_rules.h"

namespace {


}  // namespace

namespace {

void Report(LintRun* run, LintKind kind, uint64_t line, std::string_view word = {}, std::string_view previous = {},
            uint64_t previousLine = 0, uint32_t length = 0) {
    bool sign = !LintKindStopsBuilder(kind);
    if (sign && run->count[kind]++ > 0) return;
    if (!sign) {
        ++run->count[kind];
        if (run->firstStopLine == 0) run->firstStopLine = line;
    }
    run->sink(run->context, LintProblem{kind, line, word, previous, previousLine, length});
}

std::string_view View(const unsigned char* p, size_t n) { return {reinterpret_cast<const char*>(p), n}; }

// What a word's bytes above 0x7F tell of the list's encoding: a character
// of two or more bytes that is valid UTF-8 is the mark of UTF-8 text (real
// Windows-1252 words seldom form one), and a byte that is no part of one
// shows that the list is not UTF-8, whatever its other words form.
struct Utf8Signs {
    bool sequence = false;
    bool invalid = false;
};

Utf8Signs ReadUtf8Signs(const unsigned char* p, size_t n) {
    Utf8Signs signs;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) continue;
        char32_t cp;
        size_t took = DecodeUtf8(p + i, n - i, &cp);
        if (took >= 2) {
            signs.sequence = true;
            i += took - 1;
        } else {
            signs.invalid = true;
        }
    }
    return signs;
}

void ResetLine(LintRun* run) {
    run->chars = 0;
    run->skipping = false;
    run->dead = false;
    run->loneCr = false;
    run->crThenWord = false;
    run->nul = false;
    run->wordStart = 0;
    run->wlen = 0;
}

// The line as vaqbuild's line step takes it, once its text has ended.
void EndLine(LintRun* run) {
    if (!run->skipping) {
        if (run->wlen > 0) {
            ++run->words;
            unsigned char folded[kListLineMaxStored + 1];
            for (uint32_t i = 0; i < run->wlen; ++i) folded[i] = FoldChar(run->raw[i]);
            if (run->wlen > kDbMaxWordLength) {
                Report(run, kLintWordTooLong, run->line, View(folded, run->wlen), {}, 0, run->wlen);
            } else {
                uint32_t skip = (run->line == 1 && run->bom && run->wordStart == 0) ? 3 : 0;
                if (run->wlen > skip) {
                    // Judged once the whole list is read: the first UTF-8
                    // word is kept until then.
                    Utf8Signs signs = ReadUtf8Signs(run->raw + skip, run->wlen - skip);
                    if (signs.invalid) run->notUtf8 = true;
                    if (signs.sequence && run->utf8Lines++ == 0) {
                        std::memcpy(run->utf8Word, run->raw, run->wlen);
                        run->utf8Length = run->wlen;
                        run->utf8Line = run->line;
                    }
                }
                if (!run->common) {
                    int32_t r = CompareWords(static_cast<int32_t>(run->wlen), folded,
                                             static_cast<int32_t>(run->prevLen), run->prev);
                    if (r <= 0)
                        Report(run, r < 0 ? kLintOutOfOrder : kLintRepeated, run->line, View(folded, run->wlen),
                               View(run->prev, run->prevLen), run->prevLine);
                    // The next word is held against this one, so that one
                    // word out of place is one report, not one per line
                    // after it.
                    std::memcpy(run->prev, folded, run->wlen);
                    run->prevLen = run->wlen;
                    run->prevLine = run->line;
                }
            }
        }
        if (run->nul && !run->utf16) Report(run, kLintNulByte, run->line);
    }
    if (run->crThenWord) Report(run, kLintLoneCr, run->line);
    ++run->line;
    ResetLine(run);
}

// One character of the text stream.
void StoreChar(LintRun* run, unsigned char c) {
    if (run->loneCr && c > kBlankLimit) run->crThenWord = true;
    if (c == '\r') run->loneCr = true;
    if (run->skipping) return;
    ++run->chars;
    if (run->chars == kListLineMaxStored && c != '\n') {
        Report(run, kLintLineTooLong, run->line);
        run->skipping = true;
        return;
    }
    if (c == kNul) {
        run->nul = true;
        run->dead = true;  // the rest of the line is not looked at
        return;
    }
    if (run->dead) return;
    if (c <= kBlankLimit) {
        if (run->wlen > 0) run->dead = true;  // the word has ended
        return;
    }
    if (run->wlen == 0) run->wordStart = run->chars - 1;
    run->raw[run->wlen++] = c;
}

// The end of the text: the input's end or a Ctrl-Z.
void EndText(LintRun* run) {
    if (run->pendingCr) {
        run->pendingCr = false;
        StoreChar(run, '\r');
    }
    if (run->chars > 0 || run->skipping) EndLine(run);
}

}  // namespace

bool LintKindStopsBuilder(LintKind kind) {
    return kind == kLintLineTooLong || kind == kLintWordTooLong || kind == kLintOutOfOrder || kind == kLintRepeated;
}

void LintStart(LintRun* run, bool common, LintSink sink, void* context) {
    *run = LintRun{};
    run->common = common;
    run->sink = sink;
    run->context = context;
    run->line = 1;
    run->fileStart = true;
    ResetLine(run);
}

void LintFeed(LintRun* run, const unsigned char* p, size_t n) {
    if (n == 0) return;
    if (run->fileStart) {
        run->fileStart = false;
        if (StartsWithUtf8Bom(p, n)) {
            run->bom = true;
            Report(run, kLintByteOrderMark, 1);
        }
        if (WideText wide = DetectWideText(p, n); wide != WideText::kNone) {
            run->utf16 = true;
            ++run->count[kLintUtf16];
            run->sink(run->context, LintProblem{kLintUtf16, 1, {}, {}, 0, 0, wide});
        }
    }
    size_t i = 0;
    if (!run->ended) {
        for (; i < n; ++i) {
            unsigned char c = p[i];
            if (c == kCtrlZ) {
                run->ctrlZLine = run->line;
                EndText(run);
                run->ended = true;
                ++i;
                break;
            }
            if (run->pendingCr) {
                run->pendingCr = false;
                if (c == '\n') {
                    StoreChar(run, '\n');
                    EndLine(run);
                    continue;
                }
                StoreChar(run, '\r');
            }
            if (c == '\r') {
                run->pendingCr = true;
                continue;
            }
            StoreChar(run, c);
            if (c == '\n') EndLine(run);
        }
    }
    if (run->ended && !run->moreAfterEnd) {
        for (; i < n; ++i)
            if (p[i] > kBlankLimit) {
                run->moreAfterEnd = true;
                break;
            }
    }
}

void LintFinish(LintRun* run) {
    if (!run->ended) EndText(run);
    run->lines = run->line - 1;
    if (run->utf8Lines > 0 && !run->notUtf8) {
        Report(run, kLintUtf8Text, run->utf8Line, View(run->utf8Word, run->utf8Length));
        run->count[kLintUtf8Text] = run->utf8Lines;
    }
    if (run->ended && run->moreAfterEnd) Report(run, kLintCtrlZ, run->ctrlZLine);
}

uint64_t LintProblemCount(const LintRun* run) {
    uint64_t n = 0;
    for (uint64_t c : run->count) n += c;
    return n;
}
