// vaqdic dump [--common] FILE: the words one a line, in file order.
#include <cinttypes>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

int RunDump(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    OpenedDatabase db;
    if (!OpenUsableDatabase(args, path, true, &db)) return kExitError;
    const DbLayout& layout = db.layout;
    UseLargeOutputBuffer(encoding);
    const bool common = args.Has("common");
    DbCursor cur = common ? DbCommonWords(layout) : DbLexicon(layout);
    int status = kExitYes;
    std::string out;
    DbEntry e;
    DbEntryStatus entry;
    while ((entry = DbNextEntry(db.file.bytes, &cur, &e)) == DbEntryStatus::kEntry) {
        std::string_view word(reinterpret_cast<const char*>(e.word), e.length);
        bool plain = true;
        for (uint32_t i = 0; i < e.length; ++i)
            if (e.word[i] <= 0x20 || e.word[i] >= 0x80) plain = false;
        if (plain || encoding == TextEncoding::kWindows1252) {
            if (!DbIsStoredWord(e.word, e.length)) {
                // A blank or a control byte would make another word, or none,
                // of the line; a capital would be folded by the builder.
                WriteOut(out);
                out.clear();
                Diagnose(args.command, "%s: offset %" PRIu64 ": '%s' is no stored word; not written", DisplayName(path).c_str(),
                         e.offset, DisplayText(word, encoding).c_str());
                status = kExitNo;
                continue;
            }
            out.append(word);
        } else {
            std::string text;
            if (!DbIsStoredWord(e.word, e.length) || !Cp1252ToConsole(word, encoding, &text)) {
                WriteOut(out);
                out.clear();
                Diagnose(args.command, "%s: offset %" PRIu64 ": '%s' cannot be written in %s; not written",
                         DisplayName(path).c_str(), e.offset, DisplayText(word, encoding).c_str(), EncodingName(encoding));
                status = kExitNo;
                continue;
            }
            out.append(text);
        }
        out += '\n';
        if (out.size() >= (1 << 16)) {
            WriteOut(out);
            out.clear();
        }
    }
    WriteOut(out);
    if (entry != DbEntryStatus::kEnd || e.offset + 1 != cur.end) {
        ReportDamagedSection(args, path, e.offset, common, "");
        status = kExitNo;
    }
    if (!CloseDatabase(args, &db)) return kExitError;
    return status;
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
