// vaqdic find FILE [WORD...]: looks words up, from the command line or one
// query a line from standard input.
#include <cstdio>
#include <cstring>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"

namespace {

struct Finder {
    const CliArgs* args;
    DbBytes bytes;
    DbLayout layout;
    TextEncoding encoding;
    bool common;
    bool printMissing;
    uint64_t missing = 0;
    std::string out;  // what waits to be written

    void Flush() {
        WriteOut(out);
        out.clear();
    }
};

// No stored word is longer than 31 bytes of Windows-1252, which UTF-8 or an
// ANSI code page writes in at most 4 bytes each.
constexpr size_t kLongestQueryText = 4 * kDbMaxWordLength;

bool IsValidUtf8(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t took = DecodeUtf8(p + i, n - i, &cp);
        if (took == 0) return false;
        i += took;
    }
    return true;
}

bool IsAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// where: "line 12" or "argument 'WORD'", for a warning.
bool Lookup(Finder* f, std::string_view query, const std::string& where) {
    if (query.size() > kLongestQueryText) return false;
    std::string converted;
    std::string_view bytes = query;
    if (f->encoding != TextEncoding::kWindows1252 && !IsAscii(query)) {
        if (!ConsoleToCp1252(query, f->encoding, &converted)) {
            if (f->encoding == TextEncoding::kUtf8 && !IsValidUtf8(query))
                Diagnose(f->args->command, "%s: not valid UTF-8; not found", where.c_str());
            else
                Diagnose(f->args->command, "%s: holds a character that Windows-1252 cannot hold; not found",
                         where.c_str());
            return false;
        }
        bytes = converted;
    }
    const unsigned char* word = reinterpret_cast<const unsigned char*>(bytes.data());
    uint32_t length = static_cast<uint32_t>(bytes.size());
    return f->common ? DbFindCommonWord(f->bytes, f->layout, word, length)
                     : DbFindWord(f->bytes, f->layout, word, length);
}

void Answer(Finder* f, std::string_view query, bool found) {
    if (!found) ++f->missing;
    if (found == f->printMissing) return;
    f->out.append(query);
    f->out += '\n';
    if (f->out.size() >= (1 << 16)) f->Flush();
}

// One query a line; a CR before the LF is dropped and empty lines are
// skipped.  A line longer than the buffer can be no word: it is passed on
// in pieces, as missing, without being held whole.
bool RunBatch(Finder* f) {
    static constexpr size_t kBuffer = 1 << 20;
    std::string buffer(kBuffer, '\0');
    char* buf = buffer.data();
    size_t have = 0;
    uint64_t line = 0;
    bool overlong = false;  // inside a line that did not fit the buffer
    for (;;) {
        size_t n = std::fread(buf + have, 1, kBuffer - have, stdin);
        have += n;
        bool atEnd = n == 0;
        if (atEnd && std::ferror(stdin)) {
            f->Flush();
            Diagnose(f->args->command, "error reading standard input");
            return false;
        }
        size_t start = 0;
        for (;;) {
            const char* lf = static_cast<const char*>(std::memchr(buf + start, '\n', have - start));
            size_t end = lf ? static_cast<size_t>(lf - buf) : have;
            if (!lf && !(atEnd && end > start)) break;
            std::string_view text(buf + start, end - start);
            if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
            ++line;
            if (overlong) {
                overlong = false;
                ++f->missing;
                if (f->printMissing) {
                    f->out.append(text);
                    f->out += '\n';
                }
            } else if (!text.empty()) {
                Answer(f, text, Lookup(f, text, "line " + std::to_string(line)));
            }
            start = lf ? end + 1 : have;
        }
        if (atEnd) break;
        if (start == 0 && have == kBuffer) {
            // No line end in a full buffer.
            if (f->printMissing) f->out.append(buf, have);
            overlong = true;
            f->Flush();
            have = 0;
            continue;
        }
        std::memmove(buf, buf + start, have - start);
        have -= start;
    }
    if (overlong) {
        ++f->missing;
        if (f->printMissing) f->out += '\n';
    }
    f->Flush();
    return true;
}

int RunFind(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    DbFile db;
    Finder f{&args, {}, {}, encoding, args.Has("common"), args.Has("missing"), 0, {}};
    if (!OpenUsableDatabase(args, path, false, &db, &f.layout)) return kExitError;
    f.bytes = db.bytes;
    UseLargeOutputBuffer();
    bool ok = true;
    if (args.operands.size() > 1) {
        for (size_t i = 1; i < args.operands.size(); ++i) {
            const std::string& query = args.operands[i];
            Answer(&f, query, Lookup(&f, query, "'" + query + "'"));
        }
        f.Flush();
    } else {
        ok = RunBatch(&f);
    }
    DbCloseFile(&db);
    if (!ok) return kExitError;
    return f.missing == 0 ? kExitYes : kExitNo;
}

}  // namespace

const CliCommand kFindCommand = {
    "find",
    "[OPTIONS] FILE [WORD...]",
    "look words up in a database",
    "Looks each WORD up, folded to lower case as the builder folds it.  With no\n"
    "WORD, reads one query a line from standard input (a CR before the line end is\n"
    "dropped, empty lines are skipped).  Prints each query that is found, as it was\n"
    "given; with --missing, each one that is not.  A query that Windows-1252 cannot\n"
    "hold is not found, with a warning.\n"
    "\n"
    "Exit status: 0 every query found, 1 some not found, 2 an error.\n",
    {{"missing", 'm', nullptr, "print the queries that are not found instead"},
     {"common", 'c', nullptr, "search the common words instead of the lexicon"},
     EncodingOption()},
    1,
    -1,
    RunFind,
};
