// vaqdic find FILE [WORD...]: looks words up, from the command line or one
// query a line from standard input.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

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

// The query as Windows-1252 bytes, into word (at most 31 bytes); false when
// no stored word can be it.  A query that its encoding cannot give as
// Windows-1252 gets a warning naming it by where ("line 12", "argument
// 'WORD'").
bool ToStoredBytes(Finder* f, std::string_view query, TextEncoding from, unsigned char* word, uint32_t* length,
                   const std::function<std::string()>& where) {
    if (query.size() > kLongestQueryText) return false;
    std::string converted;
    std::string_view bytes = query;
    if (from != TextEncoding::kWindows1252 && !IsAscii(query)) {
        if (!ConsoleToCp1252(query, from, &converted)) {
            if (from == TextEncoding::kUtf8 && !IsValidUtf8(query))
                Diagnose(f->args->command, "%s: not valid UTF-8; not found", where().c_str());
            else
                Diagnose(f->args->command, "%s: holds a character that Windows-1252 cannot hold; not found",
                         where().c_str());
            return false;
        }
        bytes = converted;
    }
    if (bytes.size() == 0 || bytes.size() > kDbMaxWordLength) return false;
    std::memcpy(word, bytes.data(), bytes.size());
    *length = static_cast<uint32_t>(bytes.size());
    return true;
}

void Answer(Finder* f, std::string_view query, bool found) {
    if (!found) ++f->missing;
    if (found == f->printMissing) return;
    f->out.append(query);
    f->out += '\n';
    if (f->out.size() >= (1 << 16)) f->Flush();
}

// Queries waiting to be looked up together, so that their reads of the
// file overlap.
struct Batch {
    static constexpr size_t kSize = 256;
    std::string_view text[kSize];  // as given, to print
    unsigned char bytes[kSize][kDbMaxWordLength];
    DbQuery query[kSize];
    bool usable[kSize];
    bool found[kSize];
    size_t n = 0;
};

void Resolve(Finder* f, Batch* b) {
    if (f->common) {
        for (size_t i = 0; i < b->n; ++i)
            b->found[i] = b->usable[i] && DbFindCommonWord(f->bytes, f->layout, b->query[i].bytes, b->query[i].length);
    } else {
        DbFindWords(f->bytes, f->layout, b->query, b->n, b->found);
        for (size_t i = 0; i < b->n; ++i) b->found[i] = b->found[i] && b->usable[i];
    }
    for (size_t i = 0; i < b->n; ++i) Answer(f, b->text[i], b->found[i]);
    b->n = 0;
}

void Add(Finder* f, Batch* b, std::string_view text, const std::function<std::string()>& where) {
    size_t i = b->n++;
    b->text[i] = text;
    uint32_t length = 0;
    b->usable[i] = ToStoredBytes(f, text, f->encoding, b->bytes[i], &length, where);
    b->query[i] = {b->bytes[i], b->usable[i] ? length : 0};
    if (b->n == Batch::kSize) Resolve(f, b);
}

// The query of a line: its first run of bytes above blank, as vaqbuild,
// lint and prepare take the word of a line (so a CR before the LF, and
// blanks or a remark after the word, are no part of it).
std::string_view FirstRunOf(std::string_view line, size_t* runEnd = nullptr) {
    size_t begin = 0;
    while (begin < line.size() && static_cast<unsigned char>(line[begin]) <= 0x20) ++begin;
    size_t end = begin;
    while (end < line.size() && static_cast<unsigned char>(line[end]) > 0x20) ++end;
    if (runEnd) *runEnd = end;
    return line.substr(begin, end - begin);
}

// Where a line that did not fit the buffer stands when the buffer is read
// again.
enum class LongLine {
    kNone,
    kInQuery,  // the query itself goes on: it is missing, and passed on in pieces
    kAfter,    // the query is answered; the rest of the line goes unread
};

// One query a line; empty and blank lines are skipped.  A line longer than
// the buffer is not held whole: its query is answered, or passed on in
// pieces as missing when it is itself that long, and the rest is skipped.
// When standard input is a pipe or a terminal, every read's answers are
// written at once, so that another program can ask a query and wait for its
// answer; from a file the output goes in large pieces.
bool RunBatch(Finder* f) {
    static constexpr size_t kBuffer = 1 << 20;
    std::string buffer(kBuffer, '\0');
    char* buf = buffer.data();
    auto batch = std::make_unique<Batch>();
    const PlatFile input = PlatStandardInput();
    const bool answerAsAsked = !PlatIsRegularFile(input);
    size_t have = 0;
    uint64_t line = 0;
    LongLine longLine = LongLine::kNone;
    bool bomChecked = f->encoding != TextEncoding::kUtf8;
    for (;;) {
        uint32_t n = 0;
        if (!PlatRead(input, buf + have, static_cast<uint32_t>(kBuffer - have), &n)) {
            Resolve(f, batch.get());
            f->Flush();
            Diagnose(f->args->command, "error reading standard input: %s", SystemErrorText(PlatLastError()).c_str());
            return false;
        }
        have += n;
        const bool atEnd = n == 0;
        size_t start = 0;
        // A list saved by a Windows editor starts with a UTF-8 byte-order
        // mark, which is no part of its first query.
        if (!bomChecked) {
            // Waits for more only while the bytes may still be the mark: a
            // program that asks one short query waits for its answer.
            if (have < 3 && !atEnd && std::memcmp(buf, "\xEF\xBB\xBF", have) == 0) continue;
            bomChecked = true;
            if (have >= 3 && std::memcmp(buf, "\xEF\xBB\xBF", 3) == 0) start = 3;
        }
        if (longLine != LongLine::kNone) {
            // The line that did not fit goes on from the buffer's start.
            size_t end = start;
            if (longLine == LongLine::kInQuery)
                while (end < have && static_cast<unsigned char>(buf[end]) > 0x20) ++end;
            else
                while (end < have && buf[end] != '\n') ++end;
            if (longLine == LongLine::kInQuery && f->printMissing) f->out.append(buf + start, end - start);
            if (end < have || atEnd) {
                if (longLine == LongLine::kInQuery && f->printMissing) f->out += '\n';
                longLine = LongLine::kAfter;
                while (end < have && buf[end] != '\n') ++end;
                if (end < have || atEnd) {
                    longLine = LongLine::kNone;
                    ++line;
                    start = end < have ? end + 1 : have;
                }
            }
            if (longLine != LongLine::kNone) start = have;
        }
        for (;;) {
            const char* lf = static_cast<const char*>(std::memchr(buf + start, '\n', have - start));
            size_t end = lf ? static_cast<size_t>(lf - buf) : have;
            if (!lf && !(atEnd && end > start)) break;
            ++line;
            std::string_view query = FirstRunOf(std::string_view(buf + start, end - start));
            if (!query.empty()) Add(f, batch.get(), query, [line] { return "line " + std::to_string(line); });
            start = lf ? end + 1 : have;
        }
        // The batch points into the buffer, which moves next.
        Resolve(f, batch.get());
        if (atEnd) break;
        if (start == 0 && have == kBuffer) {
            // No line end in a full buffer.
            size_t runEnd = 0;
            std::string_view query = FirstRunOf(std::string_view(buf, have), &runEnd);
            if (runEnd < have) {
                if (!query.empty()) {
                    Add(f, batch.get(), query, [line] { return "line " + std::to_string(line + 1); });
                    Resolve(f, batch.get());
                }
                longLine = LongLine::kAfter;
            } else if (!query.empty()) {
                // No word is that long: missing.
                ++f->missing;
                if (f->printMissing) f->out.append(query);
                longLine = LongLine::kInQuery;
            }
            // Else the line is all blanks so far, and goes on as a line.
            start = have;
        }
        std::memmove(buf, buf + start, have - start);
        have -= start;
        if (answerAsAsked) {
            f->Flush();
            std::fflush(stdout);
        }
    }
    if (longLine == LongLine::kInQuery && f->printMissing) f->out += '\n';
    f->Flush();
    return true;
}

int RunFind(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    const std::string& path = args.operands[0];
    OpenedDatabase db;
    if (!OpenUsableDatabase(args, path, false, &db)) return kExitError;
    Finder f{&args, db.file.bytes, db.layout, encoding, args.Has("common"), args.Has("missing"), 0, {}};
    UseLargeOutputBuffer(encoding);
    bool ok = true;
    if (args.operands.size() > 1) {
        for (size_t i = 1; i < args.operands.size(); ++i) {
            const std::string& query = args.operands[i];
            unsigned char word[kDbMaxWordLength];
            uint32_t length = 0;
            // Quoted as text: a byte that makes no character, or one that
            // drives the terminal, shows as '?'.
            // On Windows the arguments are UTF-8, as typed, whatever the
            // console's encoding; an answer shows them in the console's.
            const TextEncoding from = args.utf8Operands ? TextEncoding::kUtf8 : f.encoding;
            auto where = [&query, &f, from] {
                std::string quoted(1, '\'');
                quoted += TextForDisplay(query, from, f.encoding);
                quoted += '\'';
                return quoted;
            };
            bool found = ToStoredBytes(&f, query, from, word, &length, where) &&
                         (f.common ? DbFindCommonWord(f.bytes, f.layout, word, length)
                                   : DbFindWord(f.bytes, f.layout, word, length));
            std::string shown;
            if (from != f.encoding && !ConsoleToCp1252(query, from, &shown)) shown = TextForDisplay(query, from, f.encoding);
            Answer(&f, from == f.encoding ? std::string_view(query) : std::string_view(shown), found);
        }
        f.Flush();
    } else {
        // Many queries: a sample of the index keys pays for itself.
        DbPrepareLookups(f.bytes, &f.layout);
        ok = RunBatch(&f);
    }
    if (!CloseDatabase(args, &db) || !ok) return kExitError;
    return f.missing == 0 ? kExitYes : kExitNo;
}

}  // namespace

const CliCommand kFindCommand = {
    "find",
    "[OPTIONS] FILE [WORD...]",
    "look words up in a database",
    "Looks each WORD up, folded to lower case as the builder folds it.  With no\n"
    "WORD, reads one query a line from standard input: the line's first run of\n"
    "characters above blank, as the builder takes a line's word (blank lines are\n"
    "skipped, and so is a UTF-8 byte-order mark at the start); from a pipe or a\n"
    "terminal each answer is written as soon as its line is read.  Prints each\n"
    "query that is found, as it was given; with --missing, each one that is not.\n"
    "A query that Windows-1252 cannot hold is not found, with a warning.\n"
    "\n"
    "Exit status: 0 every query found, 1 some not found, 2 an error.\n",
    {{"missing", 'm', nullptr, "print the queries that are not found instead"},
     {"common", 'c', nullptr, "search the common words instead of the lexicon"},
     EncodingOption()},
    1,
    -1,
    RunFind,
};
