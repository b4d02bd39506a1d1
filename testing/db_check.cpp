/*
 * Parses the bytes of a finished database again and gathers each broken rule as text in problems,
 * so one call can report several faults. The header comes first, then the common words, whose end
 * fixes where the index and the lexicon must lie. Only when all of that agrees are the lexicon,
 * its order and its index keys checked. ReadEntries walks both word sections and raises one shared
 * mark for bytes above 0x7F, which the last check compares with the flags field.
 */
#include "testing/db_check.h"

#include <cstring>

namespace {

uint32_t Le32(const std::string& b, size_t at) {
    // Each byte goes through unsigned char first, since a plain char of 0x80 or more may be
    // negative and would spread its sign over the higher bytes.
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// True for the bytes that folding would change; 0xD7 lies inside the range of capitals but is the
// multiplication sign in Windows-1252.
bool IsUpperCase(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || c == 0x8A ||
           c == 0x8C || c == 0x8E || c == 0x9F;
}

// Parses the entries of a section from offset at, up to its zero byte; the
// offsets of the entries' length bytes go to starts.
bool ReadEntries(const std::string& b, size_t at, size_t limit, const char* section,
                 std::vector<std::string>* words, std::vector<size_t>* starts, size_t* closing,
                 DbContents* db, bool* extended) {
    while (at < limit) {
        unsigned len = static_cast<unsigned char>(b[at]);
        if (len == 0) {
            *closing = at;
            return true;
        }
        // Checked before substr, so that an entry never runs past limit. One that ends exactly at
        // limit passes here, and the loop then ends with the missing zero byte reported.
        if (len > 31 || at + 1 + len > limit) {
            db->problems.push_back(std::string(section) + ": bad entry length at " + std::to_string(at));
            return false;
        }
        std::string word = b.substr(at + 1, len);
        for (unsigned char c : word) {
            if (c <= 0x20) db->problems.push_back(std::string(section) + ": separator byte in '" + word + "'");
            if (IsUpperCase(c)) db->problems.push_back(std::string(section) + ": unfolded byte in '" + word + "'");
            if (c > 0x7F) *extended = true;
        }
        if (starts) starts->push_back(at);
        words->push_back(word);
        at += 1 + len;
    }
    db->problems.push_back(std::string(section) + ": no closing zero byte");
    return false;
}

std::string KeyOf(const std::string& word) {
    // A short word is filled up with spaces: "cat" gives "cat" and three spaces.
    std::string key = word.substr(0, 6);
    key.resize(6, ' ');
    return key;
}

}  // namespace

DbContents ReadDatabase(const std::string& b) {
    DbContents db;
    auto problem = [&](const std::string& p) { db.problems.push_back(p); };
    // The ten fields end at 8 + 4 * 10 = 48, so nothing of the header may be read from a shorter
    // file.
    if (b.size() < 48) {
        problem("shorter than the header");
        return db;
    }
    for (int i = 0; i < 10; ++i) db.field[i] = Le32(b, 8 + 4 * i);
    const uint32_t* f = db.field;
    if (b[0] != 5) problem("version is not 5");
    if (b.compare(1, 7, "VAQdict") != 0) problem("bad signature");
    if (f[kIndswd] != 6 || f[kDicpln] != 512 || f[kCwdofst] != 48) problem("bad constant fields");
    if (f[kFlags] > 1) problem("flags other than bit 0");

    bool extended = false;
    size_t closing = 0;
    if (!ReadEntries(b, 48, b.size(), "common words", &db.commonWords, nullptr, &closing, &db, &extended))
        return db;
    // The length counts the closing zero: with no common words closing is 48 and cwdlen must be 1.
    if (f[kCwdlen] != closing + 1 - 48) problem("cwdlen does not end at the closing byte");
    size_t longest = 0;
    for (const auto& w : db.commonWords) longest = std::max(longest, w.size());
    if (f[kCwdmln] != longest) problem("cwdmln is not the longest common word");
    if (f[kIndofst] != 48 + f[kCwdlen]) problem("indofst is not 48 + cwdlen");

    uint64_t indexEnd = static_cast<uint64_t>(f[kIndofst]) + 6ull * f[kNidxwds];
    // From 1 to 512, never 0: an index that ends at 1000 gets 24 bytes, one that ends at 1024 gets
    // a whole 512.
    uint64_t padding = 512 - indexEnd % 512;
    if (f[kLexofst] % 512 != 0) problem("lexofst is not a multiple of 512");
    if (f[kLexofst] != indexEnd + padding) problem("lexofst does not follow the index and its alignment");
    if (static_cast<uint64_t>(f[kLexofst]) + f[kLexlen] != b.size()) problem("file length is not lexofst + lexlen");
    if (f[kLexlen] < 1) problem("lexlen is 0");
    // The code below uses the header's offsets to index b, which stays in bounds only because the
    // checks above tied them to the file's size.
    if (!db.problems.empty()) return db;
    for (uint64_t i = indexEnd; i < f[kLexofst]; ++i)
        if (b[i] != 0) {
            problem("alignment byte not zero");
            break;
        }

    std::vector<size_t> starts;
    if (!ReadEntries(b, f[kLexofst], b.size(), "lexicon", &db.lexiconWords, &starts, &closing, &db, &extended))
        return db;
    if (closing + 1 != b.size()) problem("lexicon's zero byte is not the last byte");
    for (size_t i = 1; i < db.lexiconWords.size(); ++i) {
        const std::string& a = db.lexiconWords[i - 1];
        const std::string& c = db.lexiconWords[i];
        // memcmp orders bytes as unsigned. When the shorter word is a prefix the lengths decide,
        // so "cat" must precede "cats" and a repeated word is a problem.
        int r = std::memcmp(a.data(), c.data(), std::min(a.size(), c.size()));
        if (r > 0 || (r == 0 && a.size() >= c.size())) problem("lexicon not strictly ascending at " + c);
    }
    // One key per block in which an entry begins: the first such entry.
    std::vector<std::string> keys;
    uint64_t lastBlock = UINT64_MAX;
    for (size_t i = 0; i < starts.size(); ++i) {
        uint64_t block = (starts[i] - f[kLexofst]) / 512;
        if (block != lastBlock) {
            // Keys are found by block number, so blocks with an entry start must follow each other
            // without a gap. A last block that holds only the tail of an entry or the closing zero
            // gets no key.
            if (block != keys.size()) problem("block " + std::to_string(keys.size()) + " holds no entry start");
            keys.push_back(KeyOf(db.lexiconWords[i]));
            lastBlock = block;
        }
    }
    if (keys.size() != f[kNidxwds]) problem("nidxwds is not the number of blocks with an entry start");
    for (size_t n = 0; n < keys.size() && n < f[kNidxwds]; ++n)
        if (b.compare(f[kIndofst] + 6 * n, 6, keys[n]) != 0) problem("index key " + std::to_string(n) + " is wrong");
    if (f[kFlags] != (extended ? 1u : 0u)) problem("Extended_ANSI_Guessing flag does not match the words");
    return db;
}
