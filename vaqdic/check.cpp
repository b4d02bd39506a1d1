// vaqdic check FILE: every invariant of the format, then every lexicon word
// looked up again through the index.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

// Where a kept problem stands: its offset and the order it was found in,
// which breaks ties, and its room among the kept problems.
struct KeptProblem {
    uint64_t offset, order;
    size_t room;
    bool operator<(const KeptProblem& o) const { return offset != o.offset ? offset < o.offset : order < o.order; }
};

struct Printer {
    TextEncoding encoding;
    uint64_t limit;  // the problems shown; 0: every one, as it is found
    // The `limit` problems of lowest offset so far, as a heap whose top is
    // the one of highest offset.
    std::vector<KeptProblem> heap;
    std::vector<DbProblem> rooms;
    uint64_t found = 0;
};

void PrintProblem(const DbProblem& p, TextEncoding encoding) {
    std::printf("offset %" PRIu64 ": %s: found %s, expected %s\n", p.offset, DisplayText(p.what, encoding).c_str(),
                DisplayText(p.found, encoding).c_str(), DisplayText(p.expected, encoding).c_str());
}

// A badly damaged file has a problem in nearly every entry: millions of
// lines that nobody reads.  The first ones by offset are kept, in memory
// bounded by the limit, and shown at the end in file order.
void KeepProblem(const DbProblem& p, void* context) {
    Printer* printer = static_cast<Printer*>(context);
    KeptProblem key{p.offset, printer->found++, 0};
    if (printer->limit == 0) {
        PrintProblem(p, printer->encoding);
        return;
    }
    if (printer->heap.size() < printer->limit) {
        key.room = printer->rooms.size();
        printer->rooms.push_back(p);
    } else if (key < printer->heap.front()) {
        // It takes the room of the kept problem of highest offset.
        std::pop_heap(printer->heap.begin(), printer->heap.end());
        key.room = printer->heap.back().room;
        printer->heap.pop_back();
        printer->rooms[key.room] = p;
    } else {
        return;
    }
    printer->heap.push_back(key);
    std::push_heap(printer->heap.begin(), printer->heap.end());
}

int RunCheck(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    uint64_t limit = 100;
    if (const char* value = args.Value("max-problems")) {
        char* end = nullptr;
        unsigned long long n = std::strtoull(value, &end, 10);
        if (!*value || *end || value[0] == '-')
            return UsageError(args.command, "--max-problems takes a number (0 for every problem), not '%s'", value);
        limit = n;
    }
    const std::string& path = args.operands[0];
    OpenedDatabase db;
    if (!OpenDatabase(args, path, true, &db)) return kExitError;
    UseLargeOutputBuffer(encoding);
    Printer printer{encoding, limit, {}, {}, 0};
    DbSummary s;
    uint64_t problems = DbCheck(db.file.bytes, KeepProblem, &printer, &s);
    std::sort(printer.heap.begin(), printer.heap.end());
    for (const KeptProblem& k : printer.heap) PrintProblem(printer.rooms[k.room], encoding);
    if (limit > 0 && problems > limit)
        std::printf("(%" PRIu64 " more problem%s not shown; --max-problems 0 shows every one)\n", problems - limit,
                    problems - limit == 1 ? "" : "s");
    if (problems == 0) {
        std::printf("%s: sound: %" PRIu64 " words, %" PRIu64 " common words, %" PRIu64 " bytes\n", ConsoleName(path).c_str(),
                    s.lexicon.words, s.common.words, db.file.bytes.size);
    } else {
        std::printf("%s: unsound: %" PRIu64 " problem%s\n", ConsoleName(path).c_str(), problems, problems == 1 ? "" : "s");
    }
    if (!CloseDatabase(args, &db)) return kExitError;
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
    "problem, with its file offset, what was found and what was expected, in file\n"
    "order, then a last line saying whether the file is sound.  Only the first 100\n"
    "problems by offset are shown, and a line counts the rest: a badly damaged file\n"
    "has millions.\n"
    "\n"
    "Exit status: 0 sound, 1 unsound, 2 the file cannot be read.\n",
    {{"max-problems", 'n', "N", "show at most N problems (default 100; 0: every one, as it is found)"},
     EncodingOption()},
    1,
    1,
    RunCheck,
};
