// Writes a large valid pair of word lists for benchmarks and tests, the same
// bytes for the same seed and size.
//
// usage: gen_wordlists [--seed N] [--size BYTES] DIR
//
// The dictionary is sorted and unique once folded: each main word starts
// with a six-symbol code that grows with the word's number, so any tail
// keeps the order, and the code's three-, four- and five-symbol prefixes
// appear as words of their own right before the first word that uses them.
// Words are 3 to 20 bytes; some letters are upper case, some bytes are above
// 0x7F, some lines are blank or carry a remark, and line ends are LF or CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Folded symbols in ascending byte order: the code's digits, base 32.
const unsigned char kSymbols[32] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                                    'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                                    'w', 'x', 'y', 'z', 0xE0, 0xE7, 0xE8, 0xE9, 0xF6, 0xFC};
constexpr int kCodeLength = 6;
constexpr uint64_t kCodes = 1ull << (5 * kCodeLength);

unsigned char UpperCase(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c != 0xF7 && c != 0xFF) return c - 0x20;
    return c;
}

struct Writer {
    FILE* f;
    std::mt19937_64 rng;
    uint64_t written = 0;

    void Line(const std::string& folded, bool remark) {
        std::string line(rng() % 8 == 0 ? rng() % 3 + 1 : 0, ' ');
        for (unsigned char c : folded) line += static_cast<char>(rng() % 6 == 0 ? UpperCase(c) : c);
        if (remark) line += rng() % 2 ? "\t(remark)" : "  note";
        line += rng() % 2 ? "\r\n" : "\n";
        if (rng() % 16 == 0) line += rng() % 2 ? "\n" : " \t\r\n";
        std::fwrite(line.data(), 1, line.size(), f);
        written += line.size();
    }
};

}  // namespace

int main(int argc, char** argv) {
    uint64_t seed = 1, size = 200000000;
    const char* dir = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--size") && i + 1 < argc)
            size = std::strtoull(argv[++i], nullptr, 10);
        else
            dir = argv[i];
    }
    if (!dir) {
        std::fprintf(stderr, "usage: gen_wordlists [--seed N] [--size BYTES] DIR\n");
        return 2;
    }
    std::string path = std::string(dir) + "/VAQ_DICTIONARY.TXT";
    Writer dict{std::fopen(path.c_str(), "wb"), std::mt19937_64(seed)};
    if (!dict.f) {
        std::perror(path.c_str());
        return 1;
    }
    // Lines average about 15.7 bytes: spread the codes over slightly more
    // lines than that, so that they reach far into the alphabet but never
    // run out before the size is reached.
    uint64_t step = kCodes / (size / 14 + 1);
    if (step == 0) step = 1;
    std::string previous;
    for (uint64_t i = 0; dict.written < size; ++i) {
        uint64_t code = i * step + dict.rng() % step;
        if (code >= kCodes) break;
        std::string word;
        for (int d = kCodeLength - 1; d >= 0; --d) word += static_cast<char>(kSymbols[(code >> (5 * d)) & 31]);
        for (size_t n = 3; n < kCodeLength; ++n)
            if (previous.compare(0, n, word, 0, n) != 0 && dict.rng() % 2) dict.Line(word.substr(0, n), false);
        previous = word;
        for (uint64_t t = dict.rng() % 15; t > 0; --t) word += static_cast<char>(kSymbols[dict.rng() % 32]);
        dict.Line(word, dict.rng() % 10 == 0);
    }
    std::fclose(dict.f);

    path = std::string(dir) + "/VAQ_COMMONWORDS.TXT";
    Writer common{std::fopen(path.c_str(), "wb"), std::mt19937_64(seed + 1)};
    if (!common.f) {
        std::perror(path.c_str());
        return 1;
    }
    for (int i = 0; i < 2000; ++i) {
        std::string word;
        for (uint64_t n = common.rng() % 18 + 3; n > 0; --n) word += static_cast<char>(kSymbols[common.rng() % 32]);
        common.Line(word, common.rng() % 10 == 0);
    }
    std::fclose(common.f);
    return 0;
}
