// vaqdic spell's engine on arbitrary bytes as text, against a database of a
// few words with apostrophes, dots, hyphens and accents:
// - it never crashes, and reads any text in bounded memory;
// - what it reports, and whether the text is valid, do not depend on how
//   the text is cut into pieces, nor on how many verdicts it keeps;
// - every report is a token that holds a letter, whole or in pieces that
//   begin and end, and the reports come in text order.
// The first byte of the input picks the size of the pieces, the encoding
// and the options; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/model_database.h"
#include "vaqdic/spell_text.h"
#include "vaqdic/unicode_text.h"

namespace {

const ModelDatabase& Database() {
    static const ModelDatabase db = OpenModelDatabase(
        "aujourd'hui\ncaf\xe9\nd'\ndon't\netc.\nl'\nna\xefve\nqu'\nwell\nx\n\xe9t\xe9\n", "a\nthe\n");
    if (!db.why.empty()) std::abort();
    return db;
}

struct Seen {
    std::vector<std::u32string> tokens;
    std::vector<std::pair<uint64_t, uint64_t>> where;
    bool open = false;  // a token in pieces has begun and not ended
};

void Collect(const SpellReport& r, void* context) {
    auto* seen = static_cast<Seen*>(context);
    if (r.first == seen->open) std::abort();  // a piece out of its place
    if (r.first) {
        if (!seen->where.empty() && std::make_pair(r.line, r.column) <= seen->where.back()) std::abort();
        seen->tokens.emplace_back();
        seen->where.emplace_back(r.line, r.column);
    }
    seen->tokens.back().append(r.text, r.length);
    seen->open = !r.last;
}

Seen Run(const SpellSettings& s, const uint8_t* text, size_t size, size_t piece, bool* valid) {
    Seen seen;
    SpellRun run;
    SpellStart(&run, s, Collect, &seen);
    SpellTextError error;
    bool ok = true;
    for (size_t at = 0; at < size && ok; at += piece)
        ok = SpellFeed(&run, text + at, size - at < piece ? size - at : piece, &error);
    ok = SpellEndText(&run, &error) && ok;
    if (seen.open) std::abort();
    *valid = ok;
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const ModelDatabase& db = Database();
    SpellSettings s;
    s.bytes = db.Bytes();
    s.layout = &db.layout;
    s.encoding = data[0] & 1 ? TextEncoding::kWindows1252 : TextEncoding::kUtf8;
    s.checkUrls = data[0] & 2;
    s.common = data[0] & 4;
    // The verdicts kept change nothing: the run in one piece keeps 4, so
    // that words are evicted and judged again often, the run in pieces 1024
    // (the command's 64K would make each run zero 2 MB).
    s.verdicts = 1024;
    SpellSettings few = s;
    few.verdicts = 4;
    const size_t piece = 1 + (data[0] >> 3);
    bool wholeValid = false, piecesValid = false;
    Seen whole = Run(few, data + 1, size - 1, size, &wholeValid);
    Seen pieces = Run(s, data + 1, size - 1, piece, &piecesValid);
    if (wholeValid != piecesValid || whole.tokens != pieces.tokens || whole.where != pieces.where) std::abort();
    for (const std::u32string& t : whole.tokens) {
        bool letter = false;
        for (char32_t c : t) letter = letter || ClassOf(c) == CharClass::kLetter;
        if (!letter) std::abort();
    }
    return 0;
}
