// The parts of the check that run on several threads: the lexicon walked
// in runs of blocks, and every word looked up again.
#include "database/reader_parts.h"

#include <system_error>

unsigned ThreadsForBlocks(uint64_t blocks, unsigned cap) {
    unsigned threads = PlatProcessorsAvailable();
    if (threads > cap) threads = cap;
    if (threads < 1) threads = 1;
    if (blocks / 2048 < threads) threads = static_cast<unsigned>(blocks / 2048);
    return threads;
}

namespace {

// Runs task(t) for every t in [0, n): t = 0 on this thread, the others on
// threads of their own, and on this one those that no thread could be had
// for.  Returns when all are done.
template <typename Task>
void RunOnThreads(size_t n, Task task) {
    std::vector<std::thread> running;
    for (size_t t = 1; t < n; ++t) {
        try {
            running.emplace_back(task, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (n > 0) task(size_t{0});
    for (size_t t = running.size() + 1; t < n; ++t) task(t);
    for (std::thread& t : running) t.join();
}

// The lookup of one entry of a part, in the part's file order.
void RefindEntry(DbBytes bytes, const DbLayout& layout, DbInFileOrder* order, const DbEntry& e, uint8_t classes,
                 RefindPart* part) {
    uint64_t got = 0;
    if (!FindNextEntryInFileOrder(bytes, layout, order, e, classes, &got) || got != e.offset) {
        if (part->misses.size() < kMaxMisses) part->misses.push_back(e.offset);
        ++part->missCount;
    }
}

void RefindBlocks(DbBytes bytes, const DbLayout* layout, RefindPart* part) {
    uint64_t at;
    if (!FirstInBlock(bytes, *layout, part->firstBlock, &at)) return;
    const uint64_t stop = layout->lexBegin + part->endBlock * kDbBlockLength;
    DbCursor cur{at, layout->lexEnd};
    DbInFileOrder order;
    DbEntry e;
    while (cur.at < stop && DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry)
        RefindEntry(bytes, *layout, &order, e, EntryClasses(bytes, e), part);
}

// A run of lexicon blocks walked on its own, for a check of a large file:
// whether every entry that begins in blocks [firstBlock, endBlock) is sound
// (framed, word bytes folded, in order, the first of each block matching
// its key), where the walk began and ended, and what it saw.  The runs are
// then joined at their seams; any doubt sends the check to the one walk
// that reports, so these walks report nothing.  The same walk looks each
// entry up again, as RefindBlocks would, while its bytes are in the
// processor's caches; a doubt ends the judgement, not the lookups.
struct LexiconRun {
    uint64_t firstBlock = 0, endBlock = 0;
    bool last = false;       // holds the closing byte
    bool sound = false;
    uint64_t begin = 0, end = 0;  // the first entry's offset, and the offset after the last
    DbEntry firstEntry, lastEntry;
    bool any = false;        // some entry begins in the run
    bool extended = false;
    uint32_t longest = 0;
    uint64_t blocksWithStart = 0;
    DbSectionSummary summary;
    RefindPart refind;  // the lookups of the same blocks, where there is a layout for them
};

void WalkLexiconRun(DbBytes bytes, const DbHeader* h, const DbLayout* lookups, LexiconRun* run) {
    const uint64_t lexBegin = h->lexofst, lexEnd = uint64_t{h->lexofst} + h->lexlen;
    DbLayout layout;
    layout.lexBegin = lexBegin;
    layout.lexEnd = lexEnd;
    uint64_t at = lexBegin;
    if (run->firstBlock > 0 && !FirstInBlock(bytes, layout, run->firstBlock, &at)) return;
    run->begin = at;
    const uint64_t stop = lexBegin + run->endBlock * kDbBlockLength;
    const unsigned char* index = bytes.data + h->indofst;
    DbCursor cur{at, lexEnd};
    uint64_t lastBlock = 0;
    DbEntry previous;
    DbInFileOrder order;
    bool sound = true;
    while (cur.at < stop) {
        DbEntry e;
        DbEntryStatus status = DbNextEntry(bytes, &cur, &e);
        if (status != DbEntryStatus::kEntry) {
            if (status != DbEntryStatus::kEnd || !run->last || e.offset + 1 != lexEnd) sound = false;
            break;
        }
        const uint8_t classes = EntryClasses(bytes, e);
        if (lookups) RefindEntry(bytes, *lookups, &order, e, classes, &run->refind);
        if (!sound) continue;
        if (classes & (kNoWordByte | kUpperCase)) {
            sound = false;
            continue;
        }
        run->extended |= (classes & kExtended) != 0;
        if (run->any && CompareEntries(bytes, e, previous) <= 0) {
            sound = false;
            continue;
        }
        uint64_t block = (e.offset - lexBegin) / kDbBlockLength;
        if (!run->any || block != lastBlock) {
            ++run->blocksWithStart;
            lastBlock = block;
            unsigned char key[kDbIndexKeyLength];
            DbMakeIndexKey(e.word, e.length, key);
            if (block >= h->nidxwds || std::memcmp(index + block * kDbIndexKeyLength, key, kDbIndexKeyLength) != 0) {
                sound = false;
                continue;
            }
        }
        if (!run->any) run->firstEntry = e;
        run->any = true;
        previous = e;
        if (e.length > run->longest) run->longest = e.length;
        run->summary.Add(e.length);
    }
    if (!sound) return;
    run->lastEntry = previous;
    run->end = cur.at;
    run->sound = true;
}

}  // namespace

void PrepareRefind(DbBytes bytes, Refind* r) {
    std::string why;
    r->usable = DbReadLayout(bytes, &r->layout, &why);
    if (r->usable) DbPrepareLookups(bytes, &r->layout);
}

void FinishRefind(Checker* c, DbBytes bytes, Refind* r) {
    if (c->count != 0) return;
    if (!r->usable) {
        std::string why;
        DbReadLayout(bytes, &r->layout, &why);
        c->Report(DbProblemKind::kLookup, 0, "lookup", why, "a layout that a lookup can use");
        return;
    }
    if (!r->taken) {
        // No walk in runs took them: the lookups in runs of their own.
        const uint64_t blocks = r->layout.keys;
        const unsigned threads = ThreadsForBlocks(blocks, kMaxCheckThreads);
        r->parts.resize(threads ? threads : 1);
        for (size_t t = 0; t < r->parts.size(); ++t) {
            r->parts[t].firstBlock = PartStart(blocks, t, r->parts.size());
            r->parts[t].endBlock = PartStart(blocks, t + 1, r->parts.size());
        }
        RunOnThreads(r->parts.size(), [&](size_t t) { RefindBlocks(bytes, &r->layout, &r->parts[t]); });
    }
    const DbLayout* layout = &r->layout;
    for (const RefindPart& part : r->parts) {
        for (uint64_t offset : part.misses) {
            DbCursor cur{offset, layout->lexEnd};
            DbEntry e;
            DbNextEntry(bytes, &cur, &e);
            uint64_t at = 0;
            bool found = DbFindWord(bytes, *layout, e.word, e.length, &at);
            c->Report(DbProblemKind::kLookup, offset, "lookup of " + Quoted(e.word, e.length),
                      found ? "an entry at " + Number(at) : "no entry", "the entry at " + Number(offset));
        }
        if (part.missCount > part.misses.size())
            c->Report(DbProblemKind::kLookup, layout->lexBegin + part.endBlock * kDbBlockLength, "lookups",
                      Number(part.missCount - part.misses.size()) + " more words not found in blocks " +
                          Number(part.firstBlock) + " to " + Number(part.endBlock - 1),
                      "every word found");
    }
}

bool WalkLexiconInRuns(DbBytes bytes, const DbHeader& h, Refind* refind, SectionWalk* walk) {
    const uint64_t blocks = (uint64_t{h.lexlen} + kDbBlockLength - 1) / kDbBlockLength;
    const unsigned threads = ThreadsForBlocks(blocks, kMaxCheckThreads);
    if (threads < 2) return false;
    std::vector<LexiconRun> runs(threads);
    for (size_t t = 0; t < runs.size(); ++t) {
        runs[t].firstBlock = runs[t].refind.firstBlock = PartStart(blocks, t, runs.size());
        runs[t].endBlock = runs[t].refind.endBlock = PartStart(blocks, t + 1, runs.size());
        runs[t].last = t + 1 == runs.size();
    }
    const DbLayout* lookups = refind->usable ? &refind->layout : nullptr;
    RunOnThreads(runs.size(), [&](size_t t) { WalkLexiconRun(bytes, &h, lookups, &runs[t]); });
    if (lookups) {
        refind->parts.clear();
        for (LexiconRun& run : runs) refind->parts.push_back(std::move(run.refind));
        refind->taken = true;
    }
    const LexiconRun* before = nullptr;
    for (const LexiconRun& run : runs) {
        if (!run.sound) return false;
        if (before) {
            if (run.begin != before->end) return false;
            if (before->any && run.any && CompareEntries(bytes, run.firstEntry, before->lastEntry) <= 0) return false;
        }
        if (run.any) before = &run;
        else if (!run.last) return false;
    }
    SectionWalk joined;
    joined.complete = true;
    for (const LexiconRun& run : runs) {
        joined.extended = joined.extended || run.extended;
        if (run.longest > joined.longest) joined.longest = run.longest;
        joined.blocksWithStart += run.blocksWithStart;
        joined.summary.Merge(run.summary);
    }
    // An index of more keys than blocks is the one walk's to report.
    if (joined.blocksWithStart != h.nidxwds) return false;
    *walk = joined;
    return true;
}
