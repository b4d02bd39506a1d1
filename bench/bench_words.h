// What the lookup benchmarks ask: the words of a database's lexicon, and a
// word that no database holds made from each.
#pragma once

#include <string>
#include <vector>

#include "database/reader.h"

inline std::vector<std::string> LexiconWords(DbBytes bytes, const DbLayout& layout) {
    std::vector<std::string> words;
    DbCursor cur = DbLexicon(layout);
    DbEntry e;
    while (DbNextEntry(bytes, &cur, &e) == DbEntryStatus::kEntry)
        words.emplace_back(reinterpret_cast<const char*>(e.word), e.length);
    return words;
}

// The word with '#' after it (in its last place when it is already as long
// as a word can be): it sorts right after the word, so a lookup of it goes
// where the word is and finds nothing there, as no generated list holds a
// '#'.
inline std::string AbsentWord(const std::string& w) {
    return w.size() < kDbMaxWordLength ? w + "#" : w.substr(0, kDbMaxWordLength - 1) + "#";
}
