// In-process lookups through the reader library, on one thread: random
// words that are in the database and random words that are not, looked up
// one at a time on the bare index (as one `vaqdic find FILE WORD` does),
// one at a time with the samples of the index (DbPrepareLookups), and many
// at once (DbFindWords, as batch `vaqdic find` does); then every word in
// file order (the pattern of check's second step).
//
// usage: lookup_bench DATABASE [QUERIES [QUERY_FILE]]
//
// Present words are a random sample of the lexicon (QUERIES of them, 3
// million by default); an absent word is a present one with '#' appended,
// a byte no generated word holds.  Prints lookups per second for each way
// and how many were found.  With QUERY_FILE, also writes the present and
// absent words there, alternating, one a line, in the file's bytes
// (Windows-1252), for `vaqdic find --encoding windows-1252`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_words.h"
#include "database/reader.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

struct Timed {
    double perSecond;
    size_t found;
};

Timed OneAtATime(DbBytes bytes, const DbLayout& layout, const std::vector<std::string>& queries) {
    size_t found = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& q : queries)
        found += DbFindWord(bytes, layout, reinterpret_cast<const unsigned char*>(q.data()),
                            static_cast<uint32_t>(q.size()));
    return {static_cast<double>(queries.size()) / Seconds(start), found};
}

Timed ManyAtOnce(DbBytes bytes, const DbLayout& layout, const std::vector<std::string>& queries) {
    std::vector<DbQuery> q;
    q.reserve(queries.size());
    for (const std::string& s : queries)
        q.push_back({reinterpret_cast<const unsigned char*>(s.data()), static_cast<uint32_t>(s.size())});
    std::unique_ptr<bool[]> found(new bool[q.size()]);
    auto start = std::chrono::steady_clock::now();
    DbFindWords(bytes, layout, q.data(), q.size(), found.get());
    double perSecond = static_cast<double>(q.size()) / Seconds(start);
    size_t n = 0;
    for (size_t i = 0; i < q.size(); ++i) n += found[i];
    return {perSecond, n};
}

void Print(const char* what, const Timed& t, size_t of) {
    std::printf("%-40s %6.2f million lookups/s (%zu of %zu found)\n", what, t.perSecond / 1e6, t.found, of);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: lookup_bench DATABASE [QUERIES [QUERY_FILE]]\n");
        return 2;
    }
    size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000000;
    DbFile db;
    DbOpenFailure failure;
    if (!DbOpenFile(argv[1], false, &db, &failure)) {
        std::fprintf(stderr, "lookup_bench: cannot %s %s\n", failure.operation, argv[1]);
        return 2;
    }
    DbLayout bare;
    std::string why;
    if (!DbReadLayout(db.bytes, &bare, &why)) {
        std::fprintf(stderr, "lookup_bench: %s\n", why.c_str());
        return 2;
    }
    DbLayout sampled = bare;
    auto prepareStart = std::chrono::steady_clock::now();
    DbPrepareLookups(db.bytes, &sampled);
    double prepare = Seconds(prepareStart);

    const std::vector<std::string> all = LexiconWords(db.bytes, bare);
    std::mt19937_64 rng(1);
    std::vector<std::string> present, absent;
    for (size_t i = 0; i < count && !all.empty(); ++i) present.push_back(all[rng() % all.size()]);
    for (const std::string& w : present) absent.push_back(AbsentWord(w));

    // Once over the file first, so that every way finds it in the page
    // cache and mapped alike.
    OneAtATime(db.bytes, sampled, all);
    std::printf("database: %llu bytes, %zu words; samples of the index taken in %.1f ms\n",
                static_cast<unsigned long long>(db.bytes.size), all.size(), prepare * 1e3);
    Print("random present, one at a time, bare:", OneAtATime(db.bytes, bare, present), present.size());
    Print("random absent,  one at a time, bare:", OneAtATime(db.bytes, bare, absent), absent.size());
    Print("random present, one at a time, sampled:", OneAtATime(db.bytes, sampled, present), present.size());
    Print("random absent,  one at a time, sampled:", OneAtATime(db.bytes, sampled, absent), absent.size());
    Print("random present, DbFindWords:", ManyAtOnce(db.bytes, sampled, present), present.size());
    Print("random absent,  DbFindWords:", ManyAtOnce(db.bytes, sampled, absent), absent.size());
    Print("every word in file order, DbFindWords:", ManyAtOnce(db.bytes, sampled, all), all.size());

    if (argc > 3) {
        FILE* f = std::fopen(argv[3], "wb");
        if (!f) {
            std::perror(argv[3]);
            return 2;
        }
        for (size_t i = 0; i < present.size(); ++i)
            std::fprintf(f, "%s\n%s\n", present[i].c_str(), absent[i].c_str());
        if (std::fclose(f) != 0) {
            std::perror(argv[3]);
            return 2;
        }
    }
    DbCloseFile(&db);
    return 0;
}
