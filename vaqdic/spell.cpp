// vaqdic spell: the words of a text that a database does not accept, one a
// line, as the list mode of a spelling checker gives them.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"
#include "vaqdic/list_io.h"
#include "vaqdic/progress.h"
#include "vaqdic/spell_text.h"

namespace {

// State behind the sink, one object for the whole command: seen and count carry over from file to
// file, so --unique and --count span all the texts, while SpellOneText sets file before each one.
struct Speller {
    TextEncoding encoding;
    bool lineNumbers;
    bool unique;
    bool countOnly;
    std::string file;  // as -n names it: "-" for standard input
    std::unordered_set<std::string> seen;
    bool skippingPieces = false;  // the rest of a long token already reported
    uint64_t count = 0;
    std::string out;
};

// Encodes the word back as the text had it: U+00E9 goes out as the bytes C3 A9 for UTF-8, or as E9
// for Windows-1252.
void AppendText(Speller* sp, const char32_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        if (sp->encoding == TextEncoding::kUtf8) {
            AppendUtf8(&sp->out, text[i]);
        } else {
            // The text was Windows-1252, so each of its characters has a byte.
            unsigned char byte = '?';
            UnicodeToCp1252(text[i], &byte);
            sp->out += static_cast<char>(byte);
        }
    }
}

// Receives each rejected token from the engine, whole or in pieces. Counting and the position
// prefix belong to the first piece and the newline to the last, so a token of several pieces is
// still one count and one output line.
void TakeReport(const SpellReport& r, void* context) {
    auto* sp = static_cast<Speller*>(context);
    if (r.first) {
        sp->skippingPieces = false;
        // An empty key stands for no particular word, so it is kept out of seen; otherwise the
        // first such token would hide all later ones.
        if (sp->unique && !r.key.empty() && !sp->seen.insert(r.key).second) {
            sp->skippingPieces = !r.last;
            return;
        }
        // Counted even when nothing is printed, since RunSpell takes the exit status from it.
        ++sp->count;
        if (sp->countOnly) return;
        if (sp->lineNumbers) {
            sp->out += sp->file;
            char where[48];
            std::snprintf(where, sizeof where, ":%" PRIu64 ":%" PRIu64 ": ", r.line, r.column);
            sp->out += where;
        }
    } else if (sp->skippingPieces || sp->countOnly) {
        return;
    }
    AppendText(sp, r.text, r.length);
    if (r.last) sp->out += '\n';
    // Handing over at 65536 bytes keeps a text with many unknown words from growing the buffer
    // without limit; RunSpell writes what remains.
    if (sp->out.size() >= (1 << 16)) {
        WriteOut(sp->out);
        sp->out.clear();
    }
}

// Checks one text.  False, after the diagnostic, when it cannot be read or
// is not valid in its encoding.
bool SpellOneText(const CliArgs& args, SpellRun* run, Speller* sp, const std::string& operand, Progress* progress) {
    OpenedList list;
    if (!OpenList(args.command, operand, &list)) return false;
    sp->file = ConsoleName(operand);
    uint64_t size = 0;
    // Zero stands for an unknown size: it selects the megabyte message below and keeps the
    // percentage from dividing by zero.
    if (operand == "-" || !PlatFileSize(list.file, &size)) size = 0;
    std::vector<unsigned char> buffer(size_t{1} << 20);
    uint64_t done = 0;
    SpellTextError error;
    bool valid = true;
    for (;;) {
        size_t got = 0;
        if (!ReadListBytes(args.command, operand, list.file, buffer.data(), buffer.size(), &got)) {
            SpellEndText(run, &error);
            EndProgress(progress);
            return false;
        }
        if (!SpellFeed(run, buffer.data(), got, &error)) {
            valid = false;
            break;
        }
        done += got;
        // A short read marks the end, so a file of exactly 1 MiB takes a second read of zero
        // bytes.
        if (got < buffer.size()) break;
        // With 3 MiB done of 12 MiB this shows 25%; without a size, 3 MB.
        if (size > 0)
            ShowProgress(progress, "reading %s: %" PRIu64 "%%", DisplayName(operand).c_str(), done * 100 / size);
        else
            ShowProgress(progress, "reading %s: %" PRIu64 " MB", DisplayName(operand).c_str(), done >> 20);
    }
    // Needed after a bad byte too, to reset the run. SpellFeed holds no carried bytes when it
    // fails, so this leaves its error as it was.
    if (!SpellEndText(run, &error)) valid = false;
    EndProgress(progress);
    if (!valid) {
        WriteOut(sp->out);
        sp->out.clear();
        Diagnose(args.command,
                 "%s:%" PRIu64 ": not valid UTF-8 at byte %" PRIu64 " of the line (0x%02X); for text in "
                 "Windows-1252, give --encoding windows-1252",
                 ListDisplayName(operand).c_str(), error.line, error.byte, error.value);
    }
    return valid;
}

int RunSpell(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    OpenedDatabase db;
    if (!OpenUsableDatabase(args, args.operands[0], false, &db)) return kExitError;
    // Many lookups: a sample of the index keys pays for itself.
    DbPrepareLookups(db.file.bytes, &db.layout);
    UseLargeOutputBuffer(encoding);

    // The layout pointer leads into db, and the run keeps the address of sp, so both must outlive
    // the last SpellOneText.
    SpellSettings settings;
    settings.bytes = db.file.bytes;
    settings.layout = &db.layout;
    settings.encoding = encoding;
    settings.common = !args.Has("no-common");
    settings.checkUrls = args.Has("check-urls");
    // Filled by position: a field added to Speller must be matched here.
    Speller sp{encoding, args.Has("line-numbers"), args.Has("unique"), args.Has("count"), {}, {}, false, 0, {}};
    SpellRun run;
    SpellStart(&run, settings, TakeReport, &sp);
    Progress progress{args.command, PlatIsConsole(2)};

    std::vector<std::string> texts(args.operands.begin() + 1, args.operands.end());
    if (texts.empty()) texts.emplace_back("-");
    bool trouble = false;
    for (const std::string& text : texts)
        if (!SpellOneText(args, &run, &sp, text, &progress)) trouble = true;
    // TakeReport has added nothing to out in this mode, so the number stands alone.
    if (sp.countOnly) {
        char line[32];
        std::snprintf(line, sizeof line, "%" PRIu64 "\n", sp.count);
        sp.out += line;
    }
    WriteOut(sp.out);
    // CloseDatabase stands first so that it runs even when trouble is set. An error outranks the
    // word count: rejected words plus an unreadable file give kExitError.
    if (!CloseDatabase(args, &db) || trouble) return kExitError;
    return sp.count == 0 ? kExitYes : kExitNo;
}

}  // namespace

// The option names must match the strings RunSpell passes to args.Has.
const CliCommand kSpellCommand = {
    "spell",
    "[OPTIONS] DATABASE [FILE...]",
    "list the words of a text that the database does not accept",
    "Reads each FILE (none, or '-': standard input) and prints, one a line and\n"
    "in text order, every word of the text that DATABASE does not accept, as\n"
    "it is written there.\n\n"
    "A word is a run of letters, combining marks and digits, joined by single\n"
    "apostrophes (' and U+2019), hyphens, full stops and soft hyphens that\n"
    "stand"
    " between two of them.  Words with no letter are never reported, nor,\n"
    "without --check-urls, the words of a blank-delimited chunk that holds\n"
    "'://' or '@' or begins with '/', '~/' or 'www.' (once its leading\n"
    "punctuation is stripped).\n\n"
    "A word is looked up as the database stores words: folded to lower case,\n"
    "in Windows-1252 (a character it lacks makes the word unknown), soft\n"
    "hyphens removed, a letter and one combining mark composed, U+2019 also\n"
    "read as '.  It is accepted when it is found; or found with the full\n"
    "stop that follows it (etc.); or when it splits at an inner hyphen or\n"
    "full stop into two accepted parts (well-known); or at an inner\n"
    "apostrophe into a found x' and an accepted rest (l'homme).  The common\n"
    "words count as words unless --no-common is given.\n\n"
    "The text is UTF-8 (a byte-order mark is skipped) unless --encoding says\n"
    "otherwise; lines of any length are read in bounded memory.\n\n"
    "Exit status: 0 every word accepted, 1 some not, 2 error (a database that\n"
    "cannot be used, a file that cannot be read, text not valid in its\n"
    "encoding; the other files are still checked).\n",
    {
        {"encoding", 'e', "NAME",
         "the text's encoding and the output's: utf-8 or windows-1252 (default: the console's)"},
        {"line-numbers", 'n', nullptr, "FILE:LINE:COLUMN: before each word ('-' for standard input)"},
        {"unique", 'u', nullptr, "each word once, as first met, whatever its case"},
        {"count", 'c', nullptr, "only the number of words not accepted"},
        {"no-common", 0, nullptr, "the lexicon alone: the common words are not words"},
        {"check-urls", 0, nullptr, "also the words of URLs, e-mail addresses and paths"},
    },
    1,
    -1,
    RunSpell,
};
