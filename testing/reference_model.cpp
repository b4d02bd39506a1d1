/*
 * Works out from two raw word lists the exact database bytes and console text of a successful
 * build. Each list passes through TextMode and is cut into folded words by ModelReadLines.
 * ModelBuildDatabase then checks the dictionary's order, appends the sections one after another
 * and fills in the header last, when the offsets are known. The same ten field values go into the
 * header and into the printed text. A refused list returns early with ok false and both strings
 * empty.
 */
#include "testing/reference_model.h"

#include <cstdio>

namespace {

unsigned char ModelFold(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
        // These four stand outside the two ranges, and 0x9F does not follow the step of 32 at all:
        // its small letter is 0xFF.
        case 0x8A: return 0x9A;
        case 0x8C: return 0x9C;
        case 0x8E: return 0x9E;
        case 0x9F: return 0xFF;
        default: return c;
    }
}

// Console text mode: CR LF reads as LF, Ctrl-Z ends the input.
std::string TextMode(const std::string& raw) {
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\x1a') break;
        // Only a CR right before a LF is dropped. A lone CR stays and later ends a word, as any
        // byte up to 0x20 does.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

void PutLe32(std::string* b, size_t at, uint32_t v) {
    // Lowest byte first whatever the host's own order: 0x200 is stored as 00 02 00 00.
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

std::string Format(const char* format, unsigned a, unsigned b) {
    char line[128];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

}  // namespace

std::string ModelFoldWord(std::string word) {
    for (char& c : word) c = static_cast<char>(ModelFold(static_cast<unsigned char>(c)));
    return word;
}

bool ModelReadLines(const std::string& raw, std::vector<ModelLine>* lines) {
    std::string text = TextMode(raw);
    size_t pos = 0;
    while (pos < text.size()) {
        // A read of at most 79 characters, up to and with a LF.
        std::string line;
        while (pos < text.size() && line.size() < 79) {
            line += text[pos++];
            if (line.back() == '\n') break;
        }
        // A line may hold 78 characters and its LF. With 79 and no LF the list is refused, even if
        // the text ends there.
        if (line.size() == 79 && line.back() != '\n') return false;
        // A zero byte ends the line early, so whatever follows it up to the LF is ignored.
        size_t n = line.find('\0');
        if (n == std::string::npos) n = line.size();
        size_t j = 0;
        while (j < n && static_cast<unsigned char>(line[j]) <= 0x20) ++j;
        ModelLine ml{false, {}};
        for (size_t i = j; i < n && static_cast<unsigned char>(line[i]) > 0x20; ++i)
            ml.word += static_cast<char>(ModelFold(static_cast<unsigned char>(line[i])));
        ml.hasWord = !ml.word.empty();
        // Only the word counts towards the 31, not a remark after it.
        if (ml.word.size() > 31) return false;
        // Lines without a word are kept too, because the progress text counts lines, not words.
        lines->push_back(ml);
    }
    return true;
}

ModelBuild ModelBuildDatabase(const std::string& dictionary, const std::string& commonWords) {
    ModelBuild r{false, {}, {}};
    std::vector<ModelLine> dict, common;
    if (!ModelReadLines(dictionary, &dict) || !ModelReadLines(commonWords, &common)) return r;
    // prev is the last line that had a word, SIZE_MAX before the first, so blank lines do not
    // break the comparison. Equal words are refused as well.
    for (size_t i = 0, prev = SIZE_MAX; i < dict.size(); ++i) {
        if (!dict[i].hasWord) continue;
        if (prev != SIZE_MAX && !(dict[prev].word < dict[i].word)) return r;  // unsigned char order
        prev = i;
    }

    // Room for the header, so that db.size() is a true file offset from here on.
    std::string db(48, '\0');
    bool extended = false;
    unsigned count = 0, longest = 0;
    for (const auto& l : common) {
        if (!l.hasWord) continue;
        db += static_cast<char>(l.word.size());
        // Common words keep the order of their list, and repeated ones are stored again.
        db += l.word;
        ++count;
        longest = std::max<unsigned>(longest, l.word.size());
        for (unsigned char c : l.word) extended |= c > 0x7F;
    }
    db += '\0';
    uint32_t indofst = db.size();

    // Block by block, byte by byte.
    std::string lexicon, index;
    unsigned blockPos = 0;
    bool newBlock = true;
    for (const auto& l : dict) {
        if (!l.hasWord) continue;
        // A block's key is the first word that begins in it. An entry that crosses the boundary
        // raises newBlock halfway through, so the next word gives the key; if no word follows, the
        // block has none.
        if (newBlock) {
            std::string key = l.word.substr(0, 6);
            key.resize(6, ' ');
            index += key;
            newBlock = false;
        }
        std::string entry = static_cast<char>(l.word.size()) + l.word;
        for (char c : entry) {
            lexicon += c;
            if (++blockPos == 512) {
                blockPos = 0;
                newBlock = true;
            }
        }
        for (unsigned char c : l.word) extended |= c > 0x7F;
    }
    lexicon += '\0';
    db += index;
    // Adds 512 bytes, not none, when the index already ends on a boundary, so at least one zero
    // byte parts it from the lexicon.
    db.append(512 - db.size() % 512, '\0');
    uint32_t lexofst = db.size();
    db += lexicon;

    db[0] = 5;
    db.replace(1, 7, "VAQdict");
    uint32_t fields[10] = {lexofst, static_cast<uint32_t>(lexicon.size()), indofst,
                           static_cast<uint32_t>(index.size() / 6), 6, 512, 48, indofst - 48, longest,
                           extended ? 1u : 0u};
    for (int i = 0; i < 10; ++i) PutLe32(&db, 8 + 4 * i, fields[i]);

    std::string& out = r.out;
    out = "VAQ Build Dictionary program.\n"
          "Building version 5 lexical database (extended ANSI character compatible)\n\n";
    out += Format("Number of common words: %d.\nMaximum common word length: %d.\n", count, longest);
    for (const char* pass : {"1st", "2nd"}) {
        // With 250 lines this shows 100 and 200, each ended by CR, and the line after the loop
        // shows 250. With 200 lines, 200 appears twice.
        for (unsigned n = 100; n <= dict.size(); n += 100)
            out += std::string(pass) + " pass. Line=" + std::to_string(n) + "\r";
        out += std::string(pass) + " pass. Line=" + std::to_string(dict.size()) + "\n";
    }
    out += "VAQdict\n";
    const char* names[10] = {"lexofst = ", "lexlen  = ", "indofst = ", "nidxwds = ", "indswd  = ",
                             "dicpln  = ", "cwdofst = ", "cwdlen  = ", "cwdmln  = ", "flags   = "};
    // The # form writes no 0x for zero: 512 prints as 0x200, but a clear flags field as a bare 0.
    for (int i = 0; i < 10; ++i) out += names[i] + Format("%#8x (%7u)\n", fields[i], fields[i]);
    out += "VAQ lexical database created is version 5\n";
    out += extended ? "Extended ANSI characters detected. 'Extended_ANSI_Guessing' flag is Set.\n"
                    : "No extended ANSI characters detected. 'Extended_ANSI_Guessing' flag is Clear.\n";
    out += "Successful completion! Created file is VAQDIC.DIC\n\nPress RETURN to finish:";
    r.database = db;
    r.ok = true;
    return r;
}
