// In-process lookups through the reader library, on one thread: random
// words that are in the database, random words that are not, and every word
// in file order (the pattern of check's second step).
//
// usage: lookup_bench DATABASE [QUERIES]
//
// Present words are a random sample of the lexicon; an absent word is a
// present one with '#' appended, a byte no generated word holds.  Prints
// lookups per second for each kind and how many were found.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/reader.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timed {
    double perSecond;
    size_t found;
};

Timed Run(DbBytes bytes, const DbLayout& layout, const std::vector<std::string>& queries) {
    size_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& q : queries)
        found += DbFindWord(bytes, layout, reinterpret_cast<const unsigned char*>(q.data()),
                            static_cast<uint32_t>(q.size()));
    return {static_cast<double>(queries.size()) / Seconds(start), found};
}

Timed RunGrouped(DbBytes bytes, const DbLayout& layout, const std::vector<std::string>& queries) {
    std::vector<DbQuery> q;
    for (const std::string& s : queries) q.push_back({reinterpret_cast<const unsigned char*>(s.data()),
                                                      static_cast<uint32_t>(s.size())});
    std::unique_ptr<bool[]> found(new bool[q.size()]);
    auto start = std::chrono::steady_clock::now();
    DbFindWords(bytes, layout, q.data(), q.size(), found.get());
    double perSecond = static_cast<double>(q.size()) / Seconds(start);
    size_t n = 0;
    for (size_t i = 0; i < q.size(); ++i) n += found[i];
    return {perSecond, n};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lookup_bench DATABASE [QUERIES]\n");
        return 2;
    }
    size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000000;
    DbFile db;
    DbOpenFailure failure;
    if (!DbOpenFile(argv[1], false, &db, &failure)) {
        std::fprintf(stderr, "lookup_bench: cannot %s %s\n", failure.operation, argv[1]);
        return 2;
    }
    DbLayout layout;
    std::string why;
    if (!DbReadLayout(db.bytes, &layout, &why)) {
        std::fprintf(stderr, "lookup_bench: %s\n", why.c_str());
        return 2;
    }
    if (!(argc > 3 && std::string(argv[3]) == "--no-sample")) DbPrepareLookups(db.bytes, &layout);
    std::vector<std::string> all;
    DbCursor cur = DbLexicon(layout);
    DbEntry e;
    while (DbNextEntry(db.bytes, &cur, &e) == DbEntryStatus::kEntry)
        all.emplace_back(reinterpret_cast<const char*>(e.word), e.length);
    std::mt19937_64 rng(1);
    std::vector<std::string> present, absent;
    for (size_t i = 0; i < count && !all.empty(); ++i) present.push_back(all[rng() % all.size()]);
    for (const std::string& w : present) absent.push_back(w.size() < 31 ? w + "#" : w.substr(0, 30) + "#");

    // Once over the file first, so that every kind finds it in the page
    // cache and mapped alike.
    Run(db.bytes, layout, all);
    Timed inOrder = Run(db.bytes, layout, all);
    Timed p = Run(db.bytes, layout, present);
    Timed a = Run(db.bytes, layout, absent);
    std::printf("database: %llu bytes, %zu words\n", static_cast<unsigned long long>(db.bytes.size), all.size());
    std::printf("random present: %.2f million lookups/s (%zu of %zu found)\n", p.perSecond / 1e6, p.found,
                present.size());
    std::printf("random absent:  %.2f million lookups/s (%zu of %zu found)\n", a.perSecond / 1e6, a.found,
                absent.size());
    Timed pg = RunGrouped(db.bytes, layout, present);
    Timed ag = RunGrouped(db.bytes, layout, absent);
    std::printf("random present, DbFindWords: %.2f million lookups/s (%zu found)\n", pg.perSecond / 1e6, pg.found);
    std::printf("random absent, DbFindWords:  %.2f million lookups/s (%zu found)\n", ag.perSecond / 1e6, ag.found);
    std::printf("every word in file order: %.2f million lookups/s (%zu of %zu found)\n", inOrder.perSecond / 1e6,
                inOrder.found, all.size());
    DbCloseFile(&db);
    return 0;
}
