// vaqdic diff [--common] [-q | -s] OLD NEW: the words that are in only one
// of two databases, as a release note lists them.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "vaqdic/cli.h"
#include "vaqdic/database_file.h"
#include "database/word_rules.h"

namespace {

enum class DiffMode { kList, kQuiet, kSummary };

// One of the two databases, and the walk of its section.
struct DiffSide {
    OpenedDatabase db;
    DbCursor cursor;
    DbEntry entry;       // the current word
    uint64_t words = 0;  // the words walked so far
};

enum class StepResult { kWord, kEnd, kDamaged };

struct Differ {
    const CliArgs* args = nullptr;
    TextEncoding encoding = TextEncoding::kUtf8;
    DiffMode mode = DiffMode::kList;
    bool common = false;
    uint64_t added = 0, removed = 0;
    uint64_t linesPrinted = 0;
    bool unwritable = false;  // a word the output encoding cannot show
    std::string out;
};

// Takes the side's next word.  A section that ends before its closing byte
// and, in the lexicon, a word that does not sort after the one before it
// are damage: a merge over them would report words that are in both
// databases as added and removed.  The common words, which are read whole
// first, are also judged here as stored words; a lexicon word is judged
// when it is reported (Report), as only those reach the output.
StepResult Step(Differ* d, DiffSide* side, bool ordered) {
    DbEntry previous = side->entry;
    bool hadPrevious = side->words > 0;
    DbEntryStatus status = DbNextEntry(side->db.file.bytes, &side->cursor, &side->entry);
    if (status == DbEntryStatus::kEnd && side->entry.offset + 1 == side->cursor.end) return StepResult::kEnd;
    const char* how = "";
    if (status == DbEntryStatus::kEntry) {
        const DbEntry& e = side->entry;
        if (!ordered && !DbIsStoredWord(e.word, e.length)) {
            how = " (a word no database stores)";
        } else if (ordered && hadPrevious &&
                   CompareWords(static_cast<int32_t>(e.length), e.word, static_cast<int32_t>(previous.length),
                                previous.word) <= 0) {
            how = " (a word out of order)";
        } else {
            ++side->words;
            return StepResult::kWord;
        }
    }
    ReportDamagedSection(*d->args, side->db.path, side->entry.offset, d->common, how);
    return StepResult::kDamaged;
}

void Emit(Differ* d, char sign, const DiffSide& side, const DbEntry& e) {
    if (sign == '+')
        ++d->added;
    else
        ++d->removed;
    if (d->mode != DiffMode::kList) return;
    std::string_view word(reinterpret_cast<const char*>(e.word), e.length);
    size_t mark = d->out.size();
    d->out += sign;
    if (d->encoding == TextEncoding::kWindows1252) {
        d->out.append(word);
    } else if (!Cp1252ToConsole(word, d->encoding, &d->out)) {
        d->out.resize(mark);
        WriteOut(d->out);
        d->out.clear();
        Diagnose(d->args->command, "%s: offset %" PRIu64 ": '%s' cannot be written in %s; not written",
                 DisplayName(side.db.path).c_str(), e.offset, DisplayText(word, d->encoding).c_str(),
                 EncodingName(d->encoding));
        d->unwritable = true;
        return;
    }
    d->out += '\n';
    ++d->linesPrinted;
    if (d->out.size() >= (1 << 16)) {
        WriteOut(d->out);
        d->out.clear();
    }
}

// A lexicon word in one database only: a blank, a control byte or a capital
// in it is damage, which would make another line of the output, or a word
// no lookup finds.
bool Report(Differ* d, char sign, const DiffSide& side) {
    const DbEntry& e = side.entry;
    if (!DbIsStoredWord(e.word, e.length)) {
        ReportDamagedSection(*d->args, side.db.path, e.offset, false, " (a word no database stores)");
        return false;
    }
    Emit(d, sign, side, e);
    return true;
}

// The bytes both sides hold from a and b on, at most n.
uint64_t SameBytes(const unsigned char* a, const unsigned char* b, uint64_t n) {
    constexpr uint64_t kStretch = 256;
    uint64_t same = 0;
    while (n - same >= kStretch && std::memcmp(a + same, b + same, kStretch) == 0) same += kStretch;
    while (same < n && a[same] == b[same]) ++same;
    return same;
}

// After a word both hold: two releases share long stretches of the same
// bytes, and the entries that lie whole in such a stretch are the same words
// on both sides.  They are walked on the old side alone, for the order and
// the counts; both cursors then stand after the last of them, as two Steps
// each would leave them.  False when a word is out of order there (both
// files hold the damage; the old one is named).
bool SkipSharedStretch(Differ* d, DiffSide* old, DiffSide* now) {
    const uint64_t oldStart = old->cursor.at, newStart = now->cursor.at;
    const uint64_t oldEnd = old->cursor.end < old->db.file.bytes.size ? old->cursor.end : old->db.file.bytes.size;
    const uint64_t newEnd = now->cursor.end < now->db.file.bytes.size ? now->cursor.end : now->db.file.bytes.size;
    if (oldStart >= oldEnd || newStart >= newEnd) return true;
    const uint64_t room = oldEnd - oldStart < newEnd - newStart ? oldEnd - oldStart : newEnd - newStart;
    const uint64_t same = SameBytes(old->db.file.bytes.data + oldStart, now->db.file.bytes.data + newStart, room);
    DbCursor stretch{oldStart, oldStart + same};
    DbEntry e, last = old->entry;
    uint64_t words = 0;
    while (DbNextEntry(old->db.file.bytes, &stretch, &e) == DbEntryStatus::kEntry) {
        if (CompareWords(static_cast<int32_t>(e.length), e.word, static_cast<int32_t>(last.length), last.word) <= 0) {
            ReportDamagedSection(*d->args, old->db.path, e.offset, false, " (a word out of order)");
            return false;
        }
        last = e;
        ++words;
    }
    if (words == 0) return true;
    const uint64_t shift = newStart - oldStart;  // wraps when the new side lies before; adds back alike
    old->cursor.at = last.offset + 1 + last.length;
    now->cursor.at = old->cursor.at + shift;
    old->entry = last;
    now->entry = last;
    now->entry.offset = last.offset + shift;
    now->entry.word = now->db.file.bytes.data + (last.offset + 1 + shift);
    old->words += words;
    now->words += words;
    return true;
}

// The lexicons side by side: both are in ascending order, so a word is in
// one only when the other's current word sorts after it.
bool MergeLexicons(Differ* d, DiffSide* old, DiffSide* now) {
    StepResult a = Step(d, old, true);
    StepResult b = a == StepResult::kDamaged ? StepResult::kEnd : Step(d, now, true);
    while (a == StepResult::kWord || b == StepResult::kWord) {
        if (a == StepResult::kDamaged || b == StepResult::kDamaged) return false;
        int order = a != StepResult::kWord   ? 1
                    : b != StepResult::kWord ? -1
                                             : CompareWords(static_cast<int32_t>(old->entry.length), old->entry.word,
                                                            static_cast<int32_t>(now->entry.length), now->entry.word);
        if (order < 0) {
            if (!Report(d, '-', *old)) return false;
            a = Step(d, old, true);
        } else if (order > 0) {
            if (!Report(d, '+', *now)) return false;
            b = Step(d, now, true);
        } else {
            if (!SkipSharedStretch(d, old, now)) return false;
            a = Step(d, old, true);
            if (a != StepResult::kDamaged) b = Step(d, now, true);
        }
    }
    return a != StepResult::kDamaged && b != StepResult::kDamaged;
}

// ---- The common words: a sequence, compared by a shortest edit script ----

struct CommonList {
    std::vector<DbEntry> entries;
};

bool ReadCommonWords(Differ* d, DiffSide* side, CommonList* list) {
    for (;;) {
        StepResult r = Step(d, side, false);
        if (r == StepResult::kEnd) return true;
        if (r == StepResult::kDamaged) return false;
        list->entries.push_back(side->entry);
    }
}

bool SameWord(const DbEntry& a, const DbEntry& b) {
    return a.length == b.length && std::string_view(reinterpret_cast<const char*>(a.word), a.length) ==
                                       std::string_view(reinterpret_cast<const char*>(b.word), b.length);
}

// One line of the script: a word of OLD removed or a word of NEW added, by
// its place in its list.
struct Edit {
    bool added;
    int64_t at;
};

// The point where a shortest script from a[0, n) to b[0, m) crosses its
// middle: the forward and the backward searches of Myers' O(ND) method run
// towards each other, in space linear in n + m, until their furthest reaching
// paths meet.  False when the two share nothing on the way.
bool MiddleOfScript(const DbEntry* a, int64_t n, const DbEntry* b, int64_t m, int64_t* splitA, int64_t* splitB) {
    const int64_t maxD = (n + m + 1) / 2;
    const int64_t offset = maxD;
    const int64_t length = 2 * maxD + 2;
    std::vector<int64_t> forward(static_cast<size_t>(length), -1), backward(static_cast<size_t>(length), -1);
    forward[static_cast<size_t>(offset + 1)] = 0;
    backward[static_cast<size_t>(offset + 1)] = 0;
    const int64_t delta = n - m;
    const bool oddDelta = (delta % 2) != 0;
    int64_t k1start = 0, k1end = 0, k2start = 0, k2end = 0;
    auto at = [](std::vector<int64_t>& v, int64_t i) -> int64_t& { return v[static_cast<size_t>(i)]; };
    for (int64_t dist = 0; dist < maxD; ++dist) {
        for (int64_t k1 = -dist + k1start; k1 <= dist - k1end; k1 += 2) {
            int64_t i1 = offset + k1;
            int64_t x1 = (k1 == -dist || (k1 != dist && at(forward, i1 - 1) < at(forward, i1 + 1)))
                             ? at(forward, i1 + 1)
                             : at(forward, i1 - 1) + 1;
            int64_t y1 = x1 - k1;
            while (x1 < n && y1 < m && SameWord(a[x1], b[y1])) ++x1, ++y1;
            at(forward, i1) = x1;
            if (x1 > n) {
                k1end += 2;
            } else if (y1 > m) {
                k1start += 2;
            } else if (oddDelta) {
                int64_t i2 = offset + delta - k1;
                if (i2 >= 0 && i2 < length && at(backward, i2) != -1 && x1 >= n - at(backward, i2)) {
                    *splitA = x1;
                    *splitB = y1;
                    return true;
                }
            }
        }
        for (int64_t k2 = -dist + k2start; k2 <= dist - k2end; k2 += 2) {
            int64_t i2 = offset + k2;
            int64_t x2 = (k2 == -dist || (k2 != dist && at(backward, i2 - 1) < at(backward, i2 + 1)))
                             ? at(backward, i2 + 1)
                             : at(backward, i2 - 1) + 1;
            int64_t y2 = x2 - k2;
            while (x2 < n && y2 < m && SameWord(a[n - x2 - 1], b[m - y2 - 1])) ++x2, ++y2;
            at(backward, i2) = x2;
            if (x2 > n) {
                k2end += 2;
            } else if (y2 > m) {
                k2start += 2;
            } else if (!oddDelta) {
                int64_t i1 = offset + delta - k2;
                if (i1 >= 0 && i1 < length && at(forward, i1) != -1) {
                    int64_t x1 = at(forward, i1);
                    if (x1 >= n - x2) {
                        *splitA = x1;
                        *splitB = offset + x1 - i1;
                        return true;
                    }
                }
            }
        }
    }
    return false;
}

// The script from a[0, n) to b[0, m), in sequence order, each word's place
// counted from base.
void Script(const DbEntry* a, int64_t n, const DbEntry* b, int64_t m, int64_t baseA, int64_t baseB,
            std::vector<Edit>* script) {
    while (n > 0 && m > 0 && SameWord(a[0], b[0])) ++a, ++b, --n, --m, ++baseA, ++baseB;
    while (n > 0 && m > 0 && SameWord(a[n - 1], b[m - 1])) --n, --m;
    int64_t splitA = 0, splitB = 0;
    if (n > 0 && m > 0 && MiddleOfScript(a, n, b, m, &splitA, &splitB)) {
        Script(a, splitA, b, splitB, baseA, baseB, script);
        Script(a + splitA, n - splitA, b + splitB, m - splitB, baseA + splitA, baseB + splitB, script);
        return;
    }
    for (int64_t i = 0; i < n; ++i) script->push_back({false, baseA + i});
    for (int64_t j = 0; j < m; ++j) script->push_back({true, baseB + j});
}

// Prints the script a change at a time, as a unified diff shows it: the
// words removed, then the words added, between two words both lists keep.
void PrintScript(Differ* d, const DiffSide& old, const CommonList& a, const DiffSide& now, const CommonList& b,
                 const std::vector<Edit>& script) {
    std::vector<int64_t> removed, added;
    auto flush = [&] {
        for (int64_t i : removed) Emit(d, '-', old, a.entries[static_cast<size_t>(i)]);
        for (int64_t j : added) Emit(d, '+', now, b.entries[static_cast<size_t>(j)]);
        removed.clear();
        added.clear();
    };
    // nextA and nextB: the first places not yet accounted for; a gap before
    // an edit is words kept in both, which end the change.
    int64_t nextA = 0, nextB = 0;
    for (const Edit& e : script) {
        int64_t kept = e.at - (e.added ? nextB : nextA);
        if (kept > 0) {
            flush();
            nextA += kept;
            nextB += kept;
        }
        if (e.added) {
            added.push_back(e.at);
            nextB = e.at + 1;
        } else {
            removed.push_back(e.at);
            nextA = e.at + 1;
        }
    }
    flush();
}

bool DiffCommonWords(Differ* d, DiffSide* old, DiffSide* now) {
    CommonList a, b;
    if (!ReadCommonWords(d, old, &a) || !ReadCommonWords(d, now, &b)) return false;
    std::vector<Edit> script;
    Script(a.entries.data(), static_cast<int64_t>(a.entries.size()), b.entries.data(),
           static_cast<int64_t>(b.entries.size()), 0, 0, &script);
    PrintScript(d, *old, a, *now, b, script);
    return true;
}

int RunDiff(const CliArgs& args) {
    TextEncoding encoding;
    if (!ConsoleEncoding(args, &encoding)) return kExitError;
    if (args.Has("quiet") && args.Has("summary"))
        return UsageError(args.command, "--quiet and --summary exclude each other");
    Differ d;
    d.args = &args;
    d.encoding = encoding;
    d.mode = args.Has("quiet") ? DiffMode::kQuiet : args.Has("summary") ? DiffMode::kSummary : DiffMode::kList;
    d.common = args.Has("common");
    DiffSide old, now;
    if (!OpenUsableDatabase(args, args.operands[0], true, &old.db)) return kExitError;
    if (!OpenUsableDatabase(args, args.operands[1], true, &now.db)) return kExitError;
    UseLargeOutputBuffer(encoding);
    old.cursor = d.common ? DbCommonWords(old.db.layout) : DbLexicon(old.db.layout);
    now.cursor = d.common ? DbCommonWords(now.db.layout) : DbLexicon(now.db.layout);
    bool whole = d.common ? DiffCommonWords(&d, &old, &now) : MergeLexicons(&d, &old, &now);
    WriteOut(d.out);
    int status = d.added + d.removed == 0 ? kExitYes : kExitNo;
    if (!whole) {
        if (d.linesPrinted > 0) Diagnose(args.command, "the lines printed before this are incomplete");
        status = kExitError;
    } else if (d.unwritable) {
        Diagnose(args.command, "some words could not be written; '--encoding windows-1252' writes every word");
        status = kExitError;
    } else if (d.mode == DiffMode::kSummary) {
        const char* one = d.common ? "common word" : "word";
        const char* many = d.common ? "common words" : "words";
        std::printf("%s: %s, %s: %s, %" PRIu64 " added, %" PRIu64 " removed\n", ConsoleName(old.db.path).c_str(),
                    Counted(old.words, one, many).c_str(), ConsoleName(now.db.path).c_str(), Counted(now.words, one, many).c_str(),
                    d.added, d.removed);
    }
    bool unchanged = CloseDatabase(args, &now.db);
    if (!CloseDatabase(args, &old.db) || !unchanged) return kExitError;
    return status;
}

}  // namespace

const CliCommand kDiffCommand = {
    "diff",
    "[OPTIONS] OLD NEW",
    "list the words added and removed between two databases",
    "Walks the two lexicons side by side and prints one line for each word that is\n"
    "in only one of them: '-word' for a word only in OLD, '+word' for a word only\n"
    "in NEW, in the databases' own order.  With --common it compares the common\n"
    "words instead, which are a sequence (order and repeats count): it prints a\n"
    "shortest edit script of '-' and '+' lines that turns OLD's common words into\n"
    "NEW's.  A section found damaged on the way (cut short, a word out of order, a\n"
    "word no database stores) ends the run; the lines printed before are then\n"
    "incomplete.\n"
    "\n"
    "Exit status: 0 the same words, 1 different words, 2 an error.\n",
    {{"common", 'c', nullptr, "compare the common words instead of the lexicons"},
     {"quiet", 'q', nullptr, "print nothing; the exit status tells"},
     {"summary", 's', nullptr, "print one line of counts instead of the words"},
     EncodingOption()},
    2,
    2,
    RunDiff,
};
