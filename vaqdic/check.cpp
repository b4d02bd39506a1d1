// vaqdic check FILE: every invariant of the format, then every lexicon word
// looked up again through the index.
#include <cinttypes>
#include <cstdio>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

struct Printer {
    TextEncoding encoding;
};

void PrintProblem(const DbProblem& p, void* context) {
    const Printer* printer = static_cast<const Printer*>(context);
    std::printf("offset %" PRIu64 ": %s: found %s, expected %s\n", p.offset,
                DisplayText(p.what, printer->encoding).c_str(), DisplayText(p.found, printer->encoding).c_str(),
                DisplayText(p.expected, printer->encoding).c_str());
}

int RunCheck(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    DbFile db;
    if (!OpenDatabase(args, path, true, &db)) return kExitError;
    UseLargeOutputBuffer();
    Printer printer{encoding};
    uint64_t problems = DbCheck(db.bytes, PrintProblem, &printer);
    if (problems == 0) {
        DbLayout layout;
        std::string why;
        DbReadLayout(db.bytes, &layout, &why);
        DbSummary s = DbSummarize(db.bytes, layout);
        std::printf("%s: sound: %" PRIu64 " words, %" PRIu64 " common words, %" PRIu64 " bytes\n", path.c_str(),
                    s.lexicon.words, s.common.words, db.bytes.size);
    } else {
        std::printf("%s: unsound: %" PRIu64 " problem%s\n", path.c_str(), problems, problems == 1 ? "" : "s");
    }
    DbCloseFile(&db);
    return problems == 0 ? kExitYes : kExitNo;
}

}  // namespace

const CliCommand kCheckCommand = {
    "check",
    "[OPTIONS] FILE",
    "check that a database is sound, as the builder would have written it",
    "Checks every invariant of the format: the header's constants and offsets, the\n"
    "lengths and closing bytes of the sections, the alignment zeros, the file's\n"
    "length, every entry (1 to 31 bytes, word bytes above 0x20, folded), the order\n"
    "of the lexicon, every index key, nidxwds, cwdmln and the flags; then looks\n"
    "every lexicon word up again through the index.  Prints one line for each\n"
    "problem, with its file offset, what was found and what was expected, then a\n"
    "last line saying whether the file is sound.\n"
    "\n"
    "Exit status: 0 sound, 1 unsound, 2 the file cannot be read.\n",
    {EncodingOption()},
    1,
    1,
    RunCheck,
};
