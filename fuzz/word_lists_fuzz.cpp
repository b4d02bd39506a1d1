// prepare and lint on arbitrary bytes as a word list, held against the
// builder's own line step and order check:
// - prepare never crashes, and whatever it writes, in either encoding and
//   either order, the builder reads to its end, and lint finds nothing in it
//   that stops the builder or has no place in a list;
// - lint finds a problem that stops the builder exactly when the builder
//   stops, and the first one it finds is the one the builder reports: the
//   same kind at the same line.
// The first byte of the input picks the size of the pieces the list is fed
// in; the rest is the list.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testing/prepare_feed.h"
#include "vaqdic/word_lists.h"
#include "vaqbuild/line_reader.h"
#include "vaqbuild/word_order.h"

void VaqExitSeam() { JumpOutOfRun(); }

namespace {

TextStream g_stream;

enum StopKind { kNoStop, kStopLineTooLong, kStopWordTooLong, kStopOutOfOrder, kStopRepeated };

struct Stop {
    StopKind kind;
    uint64_t line;
};

// What the builder's loop makes of the list: where and why it stops.
Stop RunBuilder(const std::string& list, LoopKind loop) {
    static Stop stop;  // static: it must survive the jump
    static PreviousWord previous;
    static uint32_t orderLine;
    static StopKind orderKind;
    stop = {kNoStop, 0};
    orderLine = 0;
    int fd = memfd_create("list", 0);
    int out = memfd_create("stdout", 0);
    if (fd < 0 || out < 0 || write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size())) std::abort();
    lseek(fd, 0, SEEK_SET);
    // The builder's word-level reports go to standard output: caught here
    // to tell a word too long from a line too long.
    std::fflush(stdout);
    int saved = dup(1);
    dup2(out, 1);
    AttachTextStream(&g_stream, fd, "fuzz input");
    std::memset(previous.bytes, ' ', kDbMaxWordLength);
    previous.bytes[kDbMaxWordLength] = 0;
    previous.length = 0;
    bool ended = false;
    if (setjmp(g_runEnded) == 0) {
        VAQ_ISA::ReadWords(&g_stream, loop, [loop](const unsigned char* word, uint32_t wlen, uint32_t line) {
            if (loop == kLoopCommonWords) return;
            int32_t r = CompareWords(static_cast<int32_t>(wlen), word, previous.length, previous.bytes);
            orderKind = r == 0 ? kStopRepeated : kStopOutOfOrder;
            orderLine = line;
            VAQ_ISA::CheckWordOrder(&previous, word, wlen, line);
            orderLine = 0;
        });
    } else {
        ended = true;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    if (ended) {
        if (orderLine != 0) {
            stop = {orderKind, orderLine};
        } else {
            std::string said(4096, '\0');
            ssize_t n = pread(out, said.data(), said.size(), 0);
            said.resize(n > 0 ? static_cast<size_t>(n) : 0);
            bool word = said.find("Word too long.") != std::string::npos;
            stop = {word ? kStopWordTooLong : kStopLineTooLong, g_line.lineCounter};
        }
    }
    close(fd);
    close(out);
    return stop;
}

struct LintSeen {
    Stop first = {kNoStop, 0};
    uint64_t problems = 0;
    uint64_t count[kLintKinds] = {};
};

void SeeProblem(void* context, const LintProblem& p) {
    LintSeen* seen = static_cast<LintSeen*>(context);
    ++seen->problems;
    ++seen->count[p.kind];
    if (!LintKindStopsBuilder(p.kind) || seen->first.kind != kNoStop) return;
    StopKind k = p.kind == kLintLineTooLong ? kStopLineTooLong
                 : p.kind == kLintWordTooLong ? kStopWordTooLong
                 : p.kind == kLintOutOfOrder  ? kStopOutOfOrder
                                              : kStopRepeated;
    seen->first = {k, p.line};
}

LintSeen RunLint(const std::string& list, bool common, size_t piece) {
    LintSeen seen;
    LintRun run;
    LintStart(&run, common, SeeProblem, &seen);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(list.data());
    size_t pos = 0;
    bool first = true;
    while (pos < list.size()) {
        size_t take = first ? std::max(piece, kListSniffLength) : piece;
        take = std::min(take, list.size() - pos);
        first = false;
        LintFeed(&run, p + pos, take);
        pos += take;
    }
    LintFinish(&run);
    if ((run.firstStopLine == 0) != (seen.first.kind == kNoStop)) std::abort();
    return seen;
}

// A note as the command shows it: a word is shown by its first 60 bytes,
// and "..." when it is longer than 63.
struct ShownNote {
    PrepareNoteKind kind;
    uint64_t line;
    uint32_t column;
    char32_t character;
    uint32_t length;
    std::string shown;
    bool longer;
    bool operator==(const ShownNote& o) const {
        return kind == o.kind && line == o.line && column == o.column && character == o.character &&
               length == o.length && shown == o.shown && longer == o.longer;
    }
};

void KeepNote(void* context, const PrepareNote& note) {
    static_cast<std::vector<ShownNote>*>(context)->push_back(
        {note.kind, note.line, note.column, note.character, note.length, std::string(note.word.substr(0, 60)),
         note.word.size() > 63});
}

bool AppendOut(void* context, const unsigned char* bytes, size_t n) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), n);
    return true;
}

// prepare's result, or false when it refuses the list; its notes into
// *notes.  Lines left unfinished at squeezeAt bytes are squeezed.
bool RunPrepare(const std::string& list, TextEncoding encoding, bool common, size_t piece, std::string* out,
                std::vector<ShownNote>* notes, size_t squeezeAt = SIZE_MAX) {
    PrepareRun run;
    PrepareStart(&run, encoding, common, KeepNote, notes);
    PrepareBeginFile(&run);
    std::string left;
    if (!FeedListInPieces(&run, list, piece, &left, squeezeAt)) return false;
    if (!left.empty()) std::abort();
    PrepareFinish(&run);
    PrepareOutput(&run, AppendOut, out);
    if (run.counts.written != run.words.size()) std::abort();
    return true;
}

void CheckStopsAgree(const std::string& list, bool common, size_t piece) {
    Stop builder = RunBuilder(list, common ? kLoopCommonWords : kLoopDictionaryPass1);
    LintSeen lint = RunLint(list, common, piece);
    if (builder.kind != lint.first.kind || builder.line != lint.first.line) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StandardInputAtEnd();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = 1 + data[0] % 97;
    std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);

    CheckStopsAgree(list, false, piece);
    CheckStopsAgree(list, true, piece);

    // Lines squeezed as they are read, as the command squeezes a line
    // longer than its buffer, are judged as the whole lines.
    size_t squeezeAt = 130 + (size > 1 ? data[1] : 0);
    for (TextEncoding encoding : {TextEncoding::kUtf8, TextEncoding::kWindows1252}) {
        for (bool common : {false, true}) {
            std::string out, squeezedOut;
            std::vector<ShownNote> notes, squeezedNotes;
            bool ok = RunPrepare(list, encoding, common, piece, &out, &notes);
            bool squeezedOk = RunPrepare(list, encoding, common, piece, &squeezedOut, &squeezedNotes, squeezeAt);
            if (ok != squeezedOk || out != squeezedOut || !(notes == squeezedNotes)) std::abort();
            if (!ok) continue;
            if (RunBuilder(out, common ? kLoopCommonWords : kLoopDictionaryPass1).kind != kNoStop) std::abort();
            // Nothing that stops the builder, and no byte that does not
            // belong in a list.  (A word may still look like UTF-8 or
            // begin with the bytes of a byte-order mark.)
            LintSeen seen = RunLint(out, common, piece);
            if (seen.first.kind != kNoStop) std::abort();
            for (LintKind k : {kLintLoneCr, kLintCtrlZ, kLintNulByte})
                if (seen.count[k] != 0) std::abort();
        }
    }
    return 0;
}
