// The database reader on arbitrary bytes: check, the layout, the walks and
// lookups of words taken from the input never read outside it, never loop
// and never crash; check agrees with the test-side format checker on
// whether the file is sound; and when it is sound, every word that a walk
// of either section yields (what dump prints) is found, at its own offset.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/reader.h"
#include "testing/db_check.h"

namespace {

uint64_t g_problems = 0;

void CountProblem(const DbProblem& p, void*) {
    ++g_problems;
    // Every text a problem carries is built from what was read; touching it
    // makes the sanitizers look at it.
    if (p.what.empty() || p.found.empty() || p.expected.empty()) std::abort();
}

std::vector<std::string> WalkWords(DbBytes bytes, DbCursor cur, std::vector<uint64_t>* offsets) {
    std::vector<std::string> words;
    DbEntry e;
    while (DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry) {
        words.emplace_back(reinterpret_cast<const char*>(e.word), e.length);
        if (offsets) offsets->push_back(e.offset);
    }
    return words;
}

bool Find(DbBytes bytes, const DbLayout& layout, const std::string& w, bool common, uint64_t* at = nullptr) {
    const auto* p = reinterpret_cast<const unsigned char*>(w.data());
    uint32_t n = static_cast<uint32_t>(w.size());
    return common ? DbFindCommonWord(bytes, layout, p, n) : DbFindWord(bytes, layout, p, n, at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's size, so that a read one byte past the
    // end is caught.
    std::vector<unsigned char> copy(data, data + size);
    DbBytes bytes{copy.data(), copy.size()};

    g_problems = 0;
    DbSummary checked;
    uint64_t problems = DbCheck(bytes, CountProblem, nullptr, &checked);
    if (problems != g_problems) std::abort();
    std::string asString(reinterpret_cast<const char*>(data), size);
    bool soundByTests = ReadDatabase(asString).problems.empty();
    if ((problems == 0) != soundByTests) std::abort();

    DbLayout layout;
    std::string why;
    if (!DbReadLayout(bytes, &layout, &why)) {
        if (problems == 0 || why.empty()) std::abort();
        return 0;
    }
    DbSummary summary = DbSummarize(bytes, layout);
    std::vector<uint64_t> offsets;
    std::vector<std::string> lexicon = WalkWords(bytes, DbLexicon(layout), &offsets);
    std::vector<std::string> common = WalkWords(bytes, DbCommonWords(layout), nullptr);
    if (summary.lexicon.words != lexicon.size() || summary.common.words != common.size()) std::abort();

    // Queries from the input: stored words, their neighbours, and slices of
    // the bytes anywhere.
    std::vector<std::string> queries;
    for (size_t i = 0; i < lexicon.size() && i < 64; ++i) {
        queries.push_back(lexicon[i]);
        queries.push_back(lexicon[i] + "a");
        queries.push_back(lexicon[i].substr(0, lexicon[i].size() - 1));
    }
    for (size_t i = 0; i + 1 < size && queries.size() < 256; i += 1 + data[i] % 61) {
        size_t n = data[i] % 32;
        if (n > size - i - 1) n = size - i - 1;
        queries.emplace_back(reinterpret_cast<const char*>(data + i + 1), n);
    }
    // With the samples of the index, one at a time and many at once: the
    // two always agree, and on a sound file they agree with the bare index.
    DbLayout sampled = layout;
    DbPrepareLookups(bytes, &sampled);
    std::vector<DbQuery> batch;
    for (const std::string& q : queries)
        batch.push_back({reinterpret_cast<const unsigned char*>(q.data()), static_cast<uint32_t>(q.size())});
    std::unique_ptr<bool[]> batchFound(new bool[batch.size() + 1]);
    std::vector<uint64_t> batchAt(batch.size() + 1);
    DbFindWords(bytes, sampled, batch.data(), batch.size(), batchFound.get(), batchAt.data());
    // Lookups in file order, as the check makes them, answer as single
    // ones on any bytes: of the queries in their order, and of every entry
    // that a walk of the lexicon finds.
    DbInFileOrder order;
    for (size_t i = 0; i < queries.size(); ++i) {
        uint64_t at = 0, sampledAt = 0, orderAt = 0;
        bool found = Find(bytes, layout, queries[i], false, &at);
        bool foundSampled = Find(bytes, sampled, queries[i], false, &sampledAt);
        bool inBatch = batchFound[i];
        if (foundSampled != inBatch || (inBatch && batchAt[i] != sampledAt)) std::abort();
        bool inOrder = DbFindInFileOrder(bytes, sampled, &order, batch[i].bytes, batch[i].length, &orderAt);
        if (inOrder != foundSampled || (inOrder && orderAt != sampledAt)) std::abort();
        if (problems == 0 && (found != foundSampled || (found && at != sampledAt))) std::abort();
        Find(bytes, layout, queries[i], true);
    }

    DbInFileOrder walkOrder, entryOrder;
    for (size_t i = 0; i < lexicon.size(); ++i) {
        const std::string& w = lexicon[i];
        uint64_t at = 0, orderAt = 0, entryAt = 0;
        bool found = Find(bytes, sampled, w, false, &at);
        bool inOrder = DbFindInFileOrder(bytes, sampled, &walkOrder, reinterpret_cast<const unsigned char*>(w.data()),
                                         static_cast<uint32_t>(w.size()), &orderAt);
        if (inOrder != found || (inOrder && orderAt != at)) std::abort();
        // The entry itself, read in place as the check reads it.
        const DbEntry e{offsets[i], static_cast<uint32_t>(w.size()), bytes.data + offsets[i] + 1};
        bool entryFound = DbFindEntryInFileOrder(bytes, sampled, &entryOrder, e, &entryAt);
        if (entryFound != found || (entryFound && entryAt != at)) std::abort();
    }

    if (problems == 0) {
        for (size_t i = 0; i < lexicon.size(); ++i) {
            uint64_t at = 0;
            if (!Find(bytes, layout, lexicon[i], false, &at) || at != offsets[i]) std::abort();
            if (!Find(bytes, sampled, lexicon[i], false, &at) || at != offsets[i]) std::abort();
        }
        for (const std::string& w : common)
            if (!Find(bytes, layout, w, true)) std::abort();
        if (!summary.lexicon.complete || !summary.common.complete) std::abort();
        // What check counts on its walks is what the summary counts.
        for (auto pair : {std::make_pair(&checked.common, &summary.common),
                          std::make_pair(&checked.lexicon, &summary.lexicon)})
            if (pair.first->words != pair.second->words || pair.first->minLength != pair.second->minLength ||
                pair.first->maxLength != pair.second->maxLength ||
                pair.first->totalLength != pair.second->totalLength ||
                pair.first->extended != pair.second->extended)
                std::abort();
        if (checked.blocks != summary.blocks) std::abort();
    }
    return 0;
}
