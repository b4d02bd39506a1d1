// vaqdic prepare: any word lists in, one list out that vaqbuild accepts.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vaqdic/cli.h"
#include "vaqdic/list_io.h"
#include "vaqdic/progress.h"
#include "vaqdic/word_lists.h"

namespace {

struct Settings {
    TextEncoding encoding = TextEncoding::kUtf8;
    bool common = false;
    bool verbose = false;
    bool quiet = false;
    bool strict = false;
    bool force = false;
    const char* output = nullptr;  // nullptr or "-": standard output
};

struct NoteContext {
    const Settings* settings;
    std::string file;  // as messages name it
    Progress* progress;
};

// A line can be megabytes long: a message quotes its start, cut between
// characters, and says that more follows.
std::string Shown(std::string_view word, TextEncoding encoding) {
    constexpr size_t kShownBytes = 60;
    if (word.size() <= kShownBytes + 3) return TextForDisplay(word, encoding, DefaultConsoleEncoding());
    size_t cut = kShownBytes;
    if (encoding == TextEncoding::kUtf8)
        while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
    return TextForDisplay(word.substr(0, cut), encoding, DefaultConsoleEncoding()) + "...";
}

// The word at the start of a line's text.
std::string_view FirstRun(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && static_cast<unsigned char>(text[n]) > 0x20) ++n;
    return text.substr(0, n);
}

std::string CharacterName(char32_t cp, TextEncoding encoding) {
    char text[48];
    if (encoding == TextEncoding::kWindows1252) {
        std::snprintf(text, sizeof text, "byte 0x%02X is no character of Windows-1252", static_cast<unsigned>(cp));
        return text;
    }
    std::string shown;
    AppendUtf8(&shown, cp);
    std::snprintf(text, sizeof text, " (U+%04X) has no Windows-1252 form", static_cast<unsigned>(cp));
    std::string name(1, '\'');
    name += TextForDisplay(shown, TextEncoding::kUtf8, DefaultConsoleEncoding());
    name += '\'';
    name += text;
    return name;
}

void PrintNote(void* context, const PrepareNote& note) {
    const NoteContext* c = static_cast<const NoteContext*>(context);
    const Settings& s = *c->settings;
    bool drop = note.kind == kPrepareDroppedTooLong || note.kind == kPrepareDroppedCharacter;
    bool error = note.kind == kPrepareInvalidUtf8 || note.kind == kPrepareUtf16 || (drop && s.strict);
    if (s.quiet && !error) return;
    if (note.kind == kPrepareMoreAfterWord && !s.verbose) return;
    const char* file = c->file.c_str();
    std::string word = Shown(note.word, s.encoding);
    EndProgress(c->progress);
    switch (note.kind) {
        case kPrepareDroppedTooLong:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": dropped '%s': %u bytes in Windows-1252, more than 31", file,
                     note.line, word.c_str(), note.length);
            break;
        case kPrepareDroppedCharacter:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": dropped '%s': %s", file, note.line, word.c_str(),
                     CharacterName(note.character, s.encoding).c_str());
            break;
        case kPrepareMoreAfterWord:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": kept '%s' of '%s'", file, note.line,
                     Shown(FirstRun(note.word), s.encoding).c_str(),
                     word.c_str());
            break;
        case kPrepareNulByte:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": NUL byte, taken as a blank (vaqbuild would end the line there)",
                     file, note.line);
            break;
        case kPrepareCtrlZ:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": Ctrl-Z byte, taken as a blank (vaqbuild would stop reading there)",
                     file, note.line);
            break;
        case kPrepareBomInWindows1252:
            Diagnose(&kPrepareCommand, "%s: starts with a UTF-8 byte-order mark, skipped; if the list is UTF-8, drop "
                     "--encoding windows-1252", file);
            break;
        case kPrepareInvalidUtf8:
            Diagnose(&kPrepareCommand, "%s:%" PRIu64 ": not valid UTF-8 at byte %u of the line (0x%02X); for a list in "
                     "Windows-1252 give --encoding windows-1252", file, note.line, note.column,
                     static_cast<unsigned>(note.character));
            break;
        case kPrepareUtf16:
            Diagnose(&kPrepareCommand, "%s: %s text, which this command does not read; convert it first, for example "
                     "with 'iconv -f %s -t UTF-8'", file, WideTextName(note.wide), WideTextName(note.wide));
            break;
    }
}

// list: the list opened already, or one not open, to open here; closed
// once read.
bool ReadOneList(PrepareRun* run, const std::string& operand, OpenedList* list, NoteContext* notes,
                 Progress* progress) {
    if (list->file == kPlatNoFile && !OpenList(&kPrepareCommand, operand, list)) return false;
    const PlatFile file = list->file;
    uint64_t size = 0;
    if (operand == "-" || !PlatFileSize(file, &size)) size = 0;
    notes->file = ListDisplayName(operand);
    PrepareBeginFile(run);
    std::vector<unsigned char> buffer(size_t{1} << 20);
    size_t have = 0;
    uint64_t done = 0;
    bool ok = true;
    for (;;) {
        size_t got = 0;
        if (!ReadListBytes(&kPrepareCommand, operand, file, buffer.data() + have, buffer.size() - have, &got)) {
            ok = false;
            break;
        }
        bool last = have + got < buffer.size();
        have += got;
        done += got;
        size_t taken = 0;
        if (!PrepareFeed(run, buffer.data(), have, last, &taken)) {
            ok = false;
            break;
        }
        if (last) break;
        std::memmove(buffer.data(), buffer.data() + taken, have - taken);
        have -= taken;
        // A line longer than the buffer is squeezed to what its judgement
        // needs, so that memory does not grow with it.
        if (have == buffer.size()) {
            if (!PrepareSqueezeLine(run, buffer.data(), &have)) {
                ok = false;
                break;
            }
            if (have == buffer.size()) buffer.resize(buffer.size() * 2);
        }
        if (size > 0)
            ShowProgress(progress, "reading %s: %" PRIu64 "%%", notes->file.c_str(), done * 100 / size);
        else
            ShowProgress(progress, "reading %s: %" PRIu64 " MB", notes->file.c_str(), done >> 20);
    }
    CloseList(list);
    return ok;
}

struct OutputContext {
    ResultFile* result;  // nullptr: file, written as it stands
    PlatFile file;       // standard output, or a device that -o names
    std::string name;    // as messages name it
};

bool WritePiece(void* context, const unsigned char* p, size_t n) {
    OutputContext* out = static_cast<OutputContext*>(context);
    if (out->result) return ResultWrite(&kPrepareCommand, out->result, p, n);
    while (n > 0) {
        uint32_t piece = n > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(n);
        if (!PlatWrite(out->file, p, piece)) {
            Diagnose(&kPrepareCommand, "error writing %s: %s", out->name.c_str(), LastSystemError().c_str());
            return false;
        }
        p += piece;
        n -= piece;
    }
    return true;
}

void PrintSummary(const PrepareRun& run, const Settings& s) {
    const PrepareCounts& c = run.counts;
    uint64_t dropped = c.droppedTooLong + c.droppedCharacter;
    std::string text = Counted(c.read, "word", "words") + " read, " +
                       std::to_string(s.strict && dropped ? uint64_t{0} : c.written) + " written";
    if (!s.common) text += ", " + Counted(c.duplicates, "duplicate", "duplicates");
    text += ", " + std::to_string(dropped) + " dropped";
    if (dropped)
        text += " (" + std::to_string(c.droppedTooLong) + " too long, " + std::to_string(c.droppedCharacter) +
                " not in Windows-1252)";
    if (c.moreAfterWord) text += "; " + Counted(c.moreAfterWord, "line", "lines") + " with more after the word";
    if (c.nulBytes || c.ctrlZBytes)
        text += "; " + Counted(c.nulBytes, "line", "lines") + " with a NUL, " + std::to_string(c.ctrlZBytes) +
                " with a Ctrl-Z";
    Diagnose(&kPrepareCommand, "%s", text.c_str());
}

int RunPrepare(const CliArgs& args) {
    Settings s;
    if (const char* name = args.Value("encoding"))
        if (!ParseEncodingName(name, &s.encoding))
            return UsageError(&kPrepareCommand, "unknown encoding '%s' (utf-8 or windows-1252)", name);
    s.common = args.Has("common");
    s.verbose = args.Has("verbose");
    s.quiet = args.Has("quiet");
    s.strict = args.Has("strict");
    s.force = args.Has("force");
    s.output = args.Value("output");
    if (s.output && std::strcmp(s.output, "-") == 0) s.output = nullptr;
    if (s.output && !*s.output) return UsageError(&kPrepareCommand, "empty output file name");
    if (s.verbose && s.quiet) return UsageError(&kPrepareCommand, "--verbose and --quiet exclude each other");
    // A write past the file-size limit, or to a standard error whose reader
    // has gone, fails and is reported, and the temporary file is removed,
    // where the signal would have ended the run and left it.
    if (s.output) PlatKeepRunningOnFailedWrites();

    // Where the list goes, settled before any work.  A symbolic link is
    // written through to the file it names, as sort -o does; a device (the
    // null device) is written as it stands; only a regular file is
    // replaced, as the rename would put the list in the place of anything
    // else.  A file that appears meanwhile is caught at the rename.
    std::string target;
    PlatTarget existing;
    if (s.output) {
        char followed[4096];
        if (!PlatFollowLinks(s.output, followed, sizeof followed) || !PlatLookAt(followed, &existing)) {
            Diagnose(&kPrepareCommand, "cannot write %s: %s", DisplayName(s.output).c_str(), LastSystemError().c_str());
            return kExitError;
        }
        target = followed;
        if (existing.kind != PlatKind::kRegular && existing.kind != PlatKind::kNone &&
            existing.kind != PlatKind::kDevice) {
            Diagnose(&kPrepareCommand, "%s is not a regular file; it is not replaced", DisplayName(s.output).c_str());
            return kExitError;
        }
        if (existing.kind == PlatKind::kRegular && !s.force) {
            Diagnose(&kPrepareCommand, "%s exists; give --force to replace it", DisplayName(s.output).c_str());
            return kExitError;
        }
        if (existing.kind != PlatKind::kDevice && !PlatCanCreateBeside(target.c_str())) {
            Diagnose(&kPrepareCommand, "cannot create %s: %s", DisplayName(s.output).c_str(),
                     LastSystemError().c_str());
            return kExitError;
        }
    }
    const bool toDevice = s.output && existing.kind == PlatKind::kDevice;

    std::vector<std::string> inputs = args.operands;
    if (inputs.empty()) inputs.emplace_back("-");

    Progress progress{&kPrepareCommand, PlatIsConsole(2) && !s.quiet};
    NoteContext notes{&s, std::string(), &progress};
    PrepareRun run;
    PrepareStart(&run, s.encoding, s.common, PrintNote, &notes);
    // Sizes ahead, so that the words' storage is taken once.  Each list is
    // opened once and kept open until it is read: a named pipe opened twice
    // loses what its writer wrote, and waits for another.  Past the first
    // few, so that a low limit of open files is never reached, a list is
    // opened when it is read and its words' storage grows as needed.  The
    // few are at most 16, and leave room under the limit for the list being
    // read, the result and what the C library opens.
    constexpr uint32_t kRoomKept = 4;
    const uint32_t left = PlatFilesLeftToOpen();
    const size_t kHeldOpen = left > kRoomKept + 16 ? 16 : left > kRoomKept ? left - kRoomKept : 0;
    std::vector<OpenedList> opened(inputs.size());
    uint64_t total = 0;
    for (size_t i = 0; i < inputs.size() && i < kHeldOpen; ++i) {
        if (inputs[i] == "-") continue;
        if (!OpenList(&kPrepareCommand, inputs[i], &opened[i])) return kExitError;
        uint64_t size = 0;
        if (PlatFileSize(opened[i].file, &size)) total += size;
    }
    PrepareReserve(&run, total);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (!ReadOneList(&run, inputs[i], &opened[i], &notes, &progress)) {
            EndProgress(&progress);
            return kExitError;
        }
    }
    ShowProgress(&progress, "sorting %" PRIu64 " words", static_cast<uint64_t>(run.words.size()));
    PrepareFinish(&run);
    EndProgress(&progress);

    uint64_t dropped = run.counts.droppedTooLong + run.counts.droppedCharacter;
    if (s.strict && dropped > 0) {
        if (!s.quiet) PrintSummary(run, s);
        Diagnose(&kPrepareCommand, "%s dropped; nothing written (--strict)", Counted(dropped, "word", "words").c_str());
        return kExitNo;
    }

    // Not over the words themselves when they go to the same terminal.
    if (s.output || !PlatIsConsole(1))
        ShowProgress(&progress, "writing %" PRIu64 " words", static_cast<uint64_t>(run.words.size()));
    ResultFile result;
    result.replaced = existing;
    OutputContext out{s.output && !toDevice ? &result : nullptr, PlatStandardOutput(), "standard output"};
    if (toDevice) {
        out.name = DisplayName(s.output);
        if (!PlatOpenWriteExisting(target.c_str(), &out.file)) {
            Diagnose(&kPrepareCommand, "cannot open %s: %s", out.name.c_str(), LastSystemError().c_str());
            return kExitError;
        }
    }
    if (out.result && !ResultCreate(&kPrepareCommand, target, &result)) return kExitError;
    std::fflush(stdout);
    bool written = PrepareOutput(&run, WritePiece, &out);
    EndProgress(&progress);
    if (toDevice) {
        if (!PlatClose(out.file) && written) {
            Diagnose(&kPrepareCommand, "error writing %s: %s", out.name.c_str(), LastSystemError().c_str());
            return kExitError;
        }
        if (!written) return kExitError;
    } else if (s.output) {
        if (!written) {
            ResultAbandon(&result);
            return kExitError;
        }
        if (!ResultCommit(&kPrepareCommand, &result, s.force)) return kExitError;
    } else if (!written) {
        return kExitError;
    }
    if (!s.quiet) PrintSummary(run, s);
    return kExitYes;
}

}  // namespace

const CliCommand kPrepareCommand = {
    "prepare",
    "[OPTIONS] [FILE...]",
    "turn word lists into one list that vaqbuild accepts",
    "Reads the word lists (none, or '-': standard input) and writes one list\n"
    "that vaqbuild accepts: each line's word (its first run of characters above\n"
    "blank) converted to Windows-1252, folded to lower case as vaqbuild folds,\n"
    "sorted in vaqbuild's order with the duplicates dropped, one word a line\n"
    "with LF.  LF, CR LF and a lone CR all end a line; a UTF-8 byte-order mark\n"
    "is skipped.  A word longer than 31 bytes in Windows-1252, or with a\n"
    "character Windows-1252 cannot hold, is dropped and reported.  With -o the\n"
    "list is written to a temporary file beside FILE and renamed over it when\n"
    "complete.  All words are held in memory: about the input's size plus 16\n"
    "bytes a word.\n\n"
    "Exit status: 0 written, 1 words dropped with --strict (nothing written),\n"
    "2 error (nothing written).\n",
    {
        {"output", 'o', "FILE", "write to FILE (default: standard output)"},
        {"force", 'f', nullptr, "replace FILE if it exists"},
        {"encoding", 'e', "NAME", "the input's encoding: utf-8 (default) or windows-1252"},
        {"common", 'c', nullptr, "the common words: file order, repeats kept"},
        {"strict", 0, nullptr, "any word dropped is an error: exit 1, write nothing"},
        {"verbose", 'v', nullptr, "also list the lines with more after their word"},
        {"quiet", 'q', nullptr, "report errors only"},
    },
    0,
    -1,
    RunPrepare,
};
