// vaqdic dump [--common] FILE: the words one a line, in file order.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

// Each byte of a stored word as the output encoding writes it: up to three
// bytes of UTF-8, or the byte itself in Windows-1252; no bytes for one the
// encoding cannot show (the five bytes Windows-1252 leaves undefined, in
// UTF-8).
struct ByteForms {
    unsigned char bytes[256][3];
    uint8_t length[256];
    explicit ByteForms(TextEncoding encoding) {
        for (unsigned b = 0; b < 256; ++b) {
            std::string form;
            Cp1252ToConsole(std::string_view(reinterpret_cast<const char*>(&b), 1), encoding, &form);
            length[b] = static_cast<uint8_t>(form.size());
            std::memcpy(bytes[b], form.data(), form.size());
        }
    }
};

// The words go into one buffer of this size and out when it is full.
constexpr size_t kOutLength = size_t{1} << 20;
// Room for the longest line: 31 characters of 3 bytes and a line end.
constexpr size_t kLineRoom = 3 * kDbMaxWordLength + 1;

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
    const ByteForms forms(encoding);
    const bool asStored = encoding == TextEncoding::kWindows1252;
    int status = kExitYes;
    std::unique_ptr<char[]> out(new char[kOutLength + kLineRoom]);
    size_t used = 0;
    DbEntry e;
    DbEntryStatus entry;
    while ((entry = DbNextEntry(db.file.bytes, &cur, &e)) == DbEntryStatus::kEntry) {
        // A blank or a control byte would make another word, or none, of
        // the line; a capital would be folded by the builder.
        bool written = DbIsStoredEntry(db.file.bytes, e);
        if (written && asStored) {
            std::memcpy(out.get() + used, e.word, e.length);
            used += e.length;
        } else if (written) {
            const size_t mark = used;
            for (uint32_t i = 0; i < e.length && written; ++i) {
                const unsigned char b = e.word[i];
                std::memcpy(out.get() + used, forms.bytes[b], 3);
                used += forms.length[b];
                written = forms.length[b] != 0;
            }
            if (!written) used = mark;
        }
        if (!written) {
            WriteOut(std::string_view(out.get(), used));
            used = 0;
            std::string_view word(reinterpret_cast<const char*>(e.word), e.length);
            if (!DbIsStoredWord(e.word, e.length) || asStored)
                Diagnose(args.command, "%s: offset %" PRIu64 ": '%s' is no stored word; not written",
                         DisplayName(path).c_str(), e.offset, DisplayText(word, encoding).c_str());
            else
                Diagnose(args.command, "%s: offset %" PRIu64 ": '%s' cannot be written in %s; not written",
                         DisplayName(path).c_str(), e.offset, DisplayText(word, encoding).c_str(),
                         EncodingName(encoding));
            status = kExitNo;
            continue;
        }
        out[used++] = '\n';
        if (used >= kOutLength) {
            WriteOut(std::string_view(out.get(), used));
            used = 0;
        }
    }
    WriteOut(std::string_view(out.get(), used));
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
