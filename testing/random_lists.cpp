/*
 * Makes word lists in memory: RandomLists varies the form of each line but keeps the words valid,
 * while Words gives plain lines of equal length.
 */
#include "testing/random_lists.h"

#include <map>
#include <random>
#include <vector>

#include "testing/reference_model.h"

std::pair<std::string, std::string> RandomLists(unsigned seed, size_t words) {
    std::mt19937 rng(seed);
    auto byte = [&] {
        const char pool[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'-!~\x7f\x80\x8a\x9f\xc0\xc9\xd7\xdf\xe9\xff";
        return pool[rng() % (sizeof pool - 1)];
    };
    std::map<std::string, std::string> byFolded;
    while (byFolded.size() < words) {
        std::string w;
        for (size_t i = 0, n = rng() % 31 + 1; i < n; ++i) w += byte();
        std::string line = w + "\n";
        std::vector<ModelLine> l;
        ModelReadLines(line, &l);
        // Words that fold alike are kept once, and the map's order is the unsigned byte order that
        // the model demands of a dictionary.
        byFolded.emplace(l[0].word, w);
    }
    std::string dictionary, common;
    for (const auto& [key, w] : byFolded) {
        if (rng() % 8 == 0) dictionary += rng() % 2 ? "\n" : " \t\r\n";
        dictionary += std::string(rng() % 3, ' ') + w + (rng() % 5 == 0 ? "\t(remark)" : "") +
                      (rng() % 2 ? "\r\n" : "\n");
        if (rng() % 20 == 0) common += w + "\n";
    }
    return {dictionary, common};
}

std::string Words(int n, size_t len) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::string w(len, 'a');
        // The last two letters count in base 26: i = 27 ends in "bb", and 676 words fit before the
        // letters run out.
        w[len - 2] = static_cast<char>('a' + i / 26);
        w[len - 1] = static_cast<char>('a' + i % 26);
        s += w + "\n";
    }
    return s;
}
