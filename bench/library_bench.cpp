// The C library against the C++ reader under it, on one thread: single
// lookups through vaq_find (Windows-1252) and vaq_find_utf8 beside
// DbFindWord on the bare index (what the library does) and on the sampled
// index; then the time of vaq_open, mapped and with VAQ_OPEN_COPY, beside
// `cat FILE > /dev/null`.
//
// usage: library_bench DATABASE [QUERIES]
//
// The queries are a random sample of the lexicon (QUERIES of them, 1
// million by default) and as many absent words (a present one with '#'
// appended), in random order.  Each way runs in 7 interleaved rounds;
// medians are printed, in nanoseconds a lookup and microseconds an open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_words.h"
#include "database/reader.h"
#include "vaqdic.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ns a lookup, and how many were found, which every way must agree on.
template <typename Find>
double PerLookup(const std::vector<std::string>& queries, Find find, size_t* found) {
    size_t n = 0;
    const auto start = Clock::now();
    for (const std::string& q : queries) n += find(q) == 1;
    const double s = Seconds(start);
    *found = n;
    return s * 1e9 / static_cast<double>(queries.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: library_bench DATABASE [QUERIES]\n");
        return 2;
    }
    const char* path = argv[1];
    const size_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    DbFile file;
    DbOpenFailure failure;
    DbLayout bare;
    std::string why;
    if (!DbOpenFile(path, false, &file, &failure) || !DbReadLayout(file.bytes, &bare, &why)) {
        std::fprintf(stderr, "library_bench: %s: cannot be read\n", path);
        return 2;
    }
    DbLayout sampled = bare;
    DbPrepareLookups(file.bytes, &sampled);
    vaq_db* db = nullptr;
    vaq_error error;
    if (vaq_open(path, 0, &db, &error) != VAQ_OK) {
        std::fprintf(stderr, "library_bench: %s\n", error.message);
        return 2;
    }

    const std::vector<std::string> all = LexiconWords(file.bytes, bare);
    std::mt19937_64 rng(1);
    std::vector<std::string> queries, utf8;
    for (size_t i = 0; i < count && !all.empty(); ++i) {
        const std::string& w = all[rng() % all.size()];
        queries.push_back(w);
        queries.push_back(AbsentWord(w));
    }
    std::shuffle(queries.begin(), queries.end(), rng);
    for (const std::string& q : queries) {
        char out[3 * 32 + 1];
        const long n = vaq_to_utf8(q.data(), q.size(), out, sizeof out);
        utf8.emplace_back(out, n < 0 ? 0 : static_cast<size_t>(n));
    }

    auto bytes = [](const std::string& q) { return reinterpret_cast<const unsigned char*>(q.data()); };
    auto length = [](const std::string& q) { return static_cast<uint32_t>(q.size()); };
    struct Way {
        const char* name;
        std::vector<double> ns;
        size_t found = 0;
    };
    Way ways[] = {{"DbFindWord, bare index", {}}, {"DbFindWord, sampled index", {}}, {"vaq_find", {}},
                  {"vaq_find_utf8", {}}};
    for (int round = 0; round < 7; ++round) {
        ways[0].ns.push_back(PerLookup(
            queries, [&](const std::string& q) { return DbFindWord(file.bytes, bare, bytes(q), length(q)) ? 1 : 0; },
            &ways[0].found));
        ways[1].ns.push_back(PerLookup(
            queries,
            [&](const std::string& q) { return DbFindWord(file.bytes, sampled, bytes(q), length(q)) ? 1 : 0; },
            &ways[1].found));
        ways[2].ns.push_back(
            PerLookup(queries, [&](const std::string& q) { return vaq_find(db, q.data(), q.size()); }, &ways[2].found));
        ways[3].ns.push_back(
            PerLookup(utf8, [&](const std::string& q) { return vaq_find_utf8(db, q.data(), q.size()); }, &ways[3].found));
    }
    std::printf("database: %s, %llu bytes, %zu words; %zu queries, half present, one at a time\n", path,
                static_cast<unsigned long long>(file.bytes.size), all.size(), queries.size());
    const double base = Median(ways[0].ns);
    for (const Way& w : ways)
        std::printf("%-28s %7.1f ns a lookup (%.3fx DbFindWord bare), %zu found\n", w.name, Median(w.ns),
                    Median(w.ns) / base, w.found);
    vaq_close(db);

    std::vector<double> mapped, copied, cat;
    const std::string catCommand = std::string("cat '") + path + "' > /dev/null";
    for (int round = 0; round < 7; ++round) {
        for (int i = 0; i < 100; ++i) {
            auto start = Clock::now();
            if (vaq_open(path, 0, &db, nullptr) != VAQ_OK) return 2;
            mapped.push_back(Seconds(start) * 1e6);
            vaq_close(db);
        }
        auto start = Clock::now();
        if (vaq_open(path, VAQ_OPEN_COPY, &db, nullptr) != VAQ_OK) return 2;
        copied.push_back(Seconds(start) * 1e6);
        vaq_close(db);
        start = Clock::now();
        if (std::system(catCommand.c_str()) != 0) return 2;
        cat.push_back(Seconds(start) * 1e6);
    }
    std::printf("vaq_open, mapped:            %9.1f us (median of %zu)\n", Median(mapped), mapped.size());
    std::printf("vaq_open, VAQ_OPEN_COPY:     %9.1f us\n", Median(copied));
    std::printf("cat FILE > /dev/null:        %9.1f us (%.2fx the copying open)\n", Median(cat),
                Median(cat) / Median(copied));
    DbCloseFile(&file);
    return 0;
}
