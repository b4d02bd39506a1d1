// vaqdic lint: every problem of a word list, in one pass, read as vaqbuild
// will read it.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "vaqdic/cli.h"
#include "vaqdic/list_io.h"
#include "vaqdic/word_lists.h"

namespace {

// What PrintProblem needs from one call to the next, handed to it as the untyped context pointer.
// stopShown goes from false to true once and stays so, which limits the "stops here" note to one
// problem a run.
struct LintOutput {
    std::string file;
    bool stopShown = false;
};

// For words held as Windows-1252 bytes. The command has no encoding option, so the output is in
// the platform's default, with '?' for what that cannot show.
std::string Shown(std::string_view folded) {
    return TextForDisplay(folded, TextEncoding::kWindows1252, DefaultConsoleEncoding());
}

// The callback given to LintStart: turns one problem into one line on standard output, in the form
// file:line: text. The context must be the LintOutput of the run, as the cast is unchecked.
void PrintProblem(void* context, const LintProblem& p) {
    LintOutput* out = static_cast<LintOutput*>(context);
    std::string text;
    // The largest 64-bit number has 20 digits, so 32 bytes leave room. Only the out-of-order and
    // repeated cases use it.
    char number[32];
    std::snprintf(number, sizeof number, "%" PRIu64, p.previousLine);
    switch (p.kind) {
        case kLintLineTooLong:
            text = "line too long: more than 78 characters before its line end";
            break;
        case kLintWordTooLong:
            text = "word too long: '" + Shown(p.word) + "' is " + std::to_string(p.length) + " bytes, at most 31";
            break;
        case kLintOutOfOrder:
            text = "out of order: '" + Shown(p.word) + "' after '" + Shown(p.previous) + "' (line " + number + ")";
            break;
        case kLintRepeated:
            text = "repeated: '" + Shown(p.word) + "' after '" + Shown(p.previous) + "' (line " + number +
                   "), the same word once case is folded";
            break;
        case kLintByteOrderMark:
            text = "UTF-8 byte-order mark: vaqbuild takes its three bytes as part of the first word";
            break;
        case kLintUtf16:
            text = std::string(WideTextName(p.wide)) + " text: vaqbuild reads it byte by byte; convert it to UTF-8 "
                   "(iconv -f " + WideTextName(p.wide) + " -t UTF-8), then run 'vaqdic prepare'";
            break;
        case kLintUtf8Text:
            // Shows the same bytes read in two ways: C3 A9 is two characters, Ã and ©, as
            // Windows-1252, but the single é as UTF-8.
            text = "UTF-8 text: vaqbuild stores '" +
                   Shown(std::string_view(p.word)) + "' for '" +
                   TextForDisplay(p.word, TextEncoding::kUtf8, DefaultConsoleEncoding()) +
                   "'; 'vaqdic prepare' converts the list";
            break;
        case kLintLoneCr:
            text = "CR without LF: vaqbuild does not end a line there, and ignores the rest of the line";
            break;
        case kLintCtrlZ:
            text = "Ctrl-Z: vaqbuild stops reading here, and the list goes on after it";
            break;
        case kLintNulByte:
            text = "NUL byte: vaqbuild ignores the rest of the line";
            break;
        // The number of kinds, not a kind itself, so it has no text.
        case kLintKinds:
            break;
    }
    // Only the first problem that stops the builder gets the note, since the builder would never
    // reach the later ones.
    if (LintKindStopsBuilder(p.kind) && !out->stopShown) {
        out->stopShown = true;
        text += " (vaqbuild stops here)";
    }
    std::printf("%s:%" PRIu64 ": %s\n", out->file.c_str(), p.line, text.c_str());
}

// Indexed by LintKind, so the order must follow the enum. A kind added without a name here leaves
// a null pointer, which PrintSummary would append to a string.
const char* const kKindNames[kLintKinds] = {
    "lines too long", "words too long", "out of order", "repeated", "byte-order mark",
    "UTF-16 text",    "UTF-8 text",     "CR without LF", "Ctrl-Z",  "NUL byte",
};

void PrintSummary(const LintRun& run, const LintOutput& out) {
    uint64_t problems = LintProblemCount(&run);
    if (problems == 0) {
        std::printf("%s: sound: %s, %s\n", out.file.c_str(), Counted(run.lines, "line", "lines").c_str(),
                    Counted(run.words, "word", "words").c_str());
        return;
    }
    std::string parts;
    for (int k = 0; k < kLintKinds; ++k) {
        if (run.count[k] == 0) continue;
        if (!parts.empty()) parts += ", ";
        parts += kKindNames[k];
        parts += ": ";
        parts += std::to_string(run.count[k]);
        // Kinds that stop the builder show a bare number and the others a number of lines, as in
        // "repeated: 3, NUL byte: 1 line".
        if (!LintKindStopsBuilder(static_cast<LintKind>(k))) parts += run.count[k] == 1 ? " line" : " lines";
    }
    // A firstStopLine of 0 means that no problem stops the builder; the list still has problems,
    // or the function would have returned above.
    std::string verdict = run.firstStopLine ? "vaqbuild stops at line " + std::to_string(run.firstStopLine)
                                            : std::string("vaqbuild accepts it, but not as meant");
    std::printf("%s: %s, %s; %s; %s\n", out.file.c_str(), Counted(run.lines, "line", "lines").c_str(),
                Counted(run.words, "word", "words").c_str(), parts.c_str(), verdict.c_str());
}

// Feeds the list to the checker in pieces of up to 1 MiB; problems print as they are found, the
// summary after the last. A read error ends the command without a summary.
int RunLint(const CliArgs& args) {
    const std::string& operand = args.operands[0];
    OpenedList list;
    if (!OpenList(&kLintCommand, operand, &list)) return kExitError;
    // Must outlive the run, because LintStart is given its address for the callback.
    LintOutput out{ListDisplayName(operand)};
    LintRun run;
    LintStart(&run, args.Has("common"), PrintProblem, &out);
    std::vector<unsigned char> buffer(size_t{1} << 20);
    for (;;) {
        size_t got = 0;
        if (!ReadListBytes(&kLintCommand, operand, list.file, buffer.data(), buffer.size(), &got)) return kExitError;
        LintFeed(&run, buffer.data(), got);
        // A piece that does not fill the buffer is taken as the end of the list. A list of exactly
        // 1 MiB therefore takes a second read, which gets 0 bytes.
        if (got < buffer.size()) break;
    }
    CloseList(&list);
    // Ends the run before PrintSummary and the exit status read its counts.
    LintFinish(&run);
    PrintSummary(run, out);
    // Any problem gives status 1, even one that vaqbuild would read past without stopping.
    return LintProblemCount(&run) == 0 ? kExitYes : kExitNo;
}

}  // namespace

// RunLint uses this object before its definition here, to name the command to OpenList and
// ReadListBytes, so it relies on a declaration in an included header.
const CliCommand kLintCommand = {
    "lint",
    "[OPTIONS] FILE",
    "find every problem of a word list, as vaqbuild will read it",
    "Reads FILE ('-': standard input) exactly as vaqbuild will read its\n"
    "dictionary (or, with --common, its common words) and reports, one line\n"
    "each, every line that vaqbuild would stop at: a line of more than 78\n"
    "characters, a word of more than 31 bytes, a word out of order or repeated\n"
    "once case is folded (with both words).  It also reports, at its first\n"
    "line, each sign that the list is not what vaqbuild will make of it: a\n"
    "UTF-8 byte-order mark, UTF-8 or UTF-16 text, a CR without LF, a Ctrl-Z\n"
    "or a NUL before the end.  Writes nothing; holds one line at a time.\n"
    "'vaqdic prepare' turns such a list into one that vaqbuild accepts.\n\n"
    "Exit status: 0 vaqbuild takes the list as it is meant, 1 problems found,\n"
    "2 error.\n",
    {
        {"common", 'c', nullptr, "the common words: no order is asked"},
    },
    1,
    1,
    RunLint,
};
