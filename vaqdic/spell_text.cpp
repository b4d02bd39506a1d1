#include "vaqdic/spell_text.h"

#include <cstring>
#include <memory>

#include "database/word_limits.h"
#include "database/word_rules.h"
#include "vaqdic/unicode_text.h"

namespace {

// A token of more characters than this is not held: it goes out in pieces
// of this many, and is never accepted (no stored word, nor any split of one
// into a few, is near that long).
constexpr size_t kTokenHold = 1024;
// The tokens of a chunk are held until the chunk ends, to know whether it
// is a URL; a chunk of more characters than this is taken for no URL, and
// its tokens are judged as they come.
constexpr size_t kChunkHold = 1u << 16;
// Tokens judged together: their lookups overlap in memory.
constexpr size_t kBatch = 256;
// A token with more joiners than this is looked up whole only.
constexpr size_t kMaxJoiners = 64;

constexpr char32_t kApostrophe = U'\'';
constexpr char32_t kRightQuote = 0x2019;
constexpr char32_t kSoftHyphen = 0x00AD;
constexpr unsigned char kRightQuoteByte = 0x92;  // U+2019 in Windows-1252

bool IsJoiner(char32_t cp) {
    return cp == kApostrophe || cp == kRightQuote || cp == U'-' || cp == U'.' || cp == kSoftHyphen;
}

// The token as the database stores words, before folding: soft hyphens
// removed, a letter and one combining mark composed where Windows-1252 has
// the result, each character as its Windows-1252 byte; 0 for a character
// that has none.
std::string LookupForm(const std::u32string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp == kSoftHyphen) continue;
        unsigned char byte = 0;
        if (i + 1 < text.size() && ClassOf(text[i + 1]) == CharClass::kMark) {
            char32_t composed = Compose(cp, text[i + 1]);
            if (composed && UnicodeToCp1252(composed, &byte)) {
                out += static_cast<char>(byte);
                ++i;
                continue;
            }
        }
        if (!UnicodeToCp1252(cp, &byte) || byte == 0) byte = 0;
        out += static_cast<char>(byte);
    }
    return out;
}

bool FindStored(const SpellSettings& s, const unsigned char* word, uint32_t length) {
    return DbFindWord(s.bytes, *s.layout, word, length) ||
           (s.common && DbFindCommonWord(s.bytes, *s.layout, word, length));
}

// Whether form[from, to) with `extra` after it (0 for none) is a stored
// word, as written or with U+2019 read as '.
bool Found(const SpellSettings& s, const std::string& form, size_t from, size_t to, char extra) {
    size_t length = to - from + (extra ? 1 : 0);
    if (length == 0 || length > kDbMaxWordLength) return false;
    unsigned char word[kDbMaxWordLength];
    bool quote = false;
    for (size_t i = from; i < to; ++i) {
        word[i - from] = static_cast<unsigned char>(form[i]);
        if (word[i - from] == 0) return false;
        quote = quote || word[i - from] == kRightQuoteByte;
    }
    if (extra) {
        word[length - 1] = static_cast<unsigned char>(extra);
        quote = quote || word[length - 1] == kRightQuoteByte;
    }
    if (FindStored(s, word, static_cast<uint32_t>(length))) return true;
    if (!quote) return false;
    for (size_t i = 0; i < length; ++i)
        if (word[i] == kRightQuoteByte) word[i] = '\'';
    return FindStored(s, word, static_cast<uint32_t>(length));
}

bool IsJoinerByte(unsigned char b) { return b == '\'' || b == kRightQuoteByte || b == '-' || b == '.'; }

// The rules of acceptance over the token's lookup form.  The token is
// accepted when it can be cut at some of its joiners into pieces, each
// found: a piece before '-' as it is, one before '.' as it is or with the
// dot, one before an apostrophe with it (elision), the last as it is or,
// when a dot follows the token, with the dot.  That is the same as
// splitting the token in two again and again by the rules.
bool AcceptForm(const SpellSettings& s, const std::string& form, bool followedByDot) {
    const size_t n = form.size();
    if (Found(s, form, 0, n, 0) || (followedByDot && Found(s, form, 0, n, '.'))) return true;
    std::vector<size_t> joiners;
    for (size_t i = 1; i + 1 < n; ++i)
        if (IsJoinerByte(static_cast<unsigned char>(form[i]))) joiners.push_back(i);
    if (joiners.empty() || joiners.size() > kMaxJoiners) return false;
    // reached[k]: the token up to just after joiner k is cut into found
    // pieces; the start is reached.
    std::vector<bool> reached(joiners.size(), false);
    for (size_t start = 0; start <= joiners.size(); ++start) {
        if (start > 0 && !reached[start - 1]) continue;
        const size_t from = start == 0 ? 0 : joiners[start - 1] + 1;
        if (from > 0 && (Found(s, form, from, n, 0) || (followedByDot && Found(s, form, from, n, '.')))) return true;
        for (size_t k = start; k < joiners.size(); ++k) {
            if (reached[k]) continue;
            const size_t at = joiners[k];
            const char joiner = form[at];
            bool piece;
            if (joiner == '-')
                piece = Found(s, form, from, at, 0);
            else if (joiner == '.')
                piece = Found(s, form, from, at, 0) || Found(s, form, from, at, '.');
            else
                piece = Found(s, form, from, at, joiner);
            reached[k] = piece;
        }
    }
    return false;
}

std::string KeyOf(const std::string& form) {
    std::string key;
    key.reserve(form.size());
    for (char c : form) {
        if (c == 0) return {};
        key += static_cast<char>(FoldChar(static_cast<unsigned char>(c)));
    }
    return key;
}

void Report(SpellRun* run, const SpellToken& t, bool first, bool last, std::string key) {
    if (first) ++run->reported;
    SpellReport r{t.text.data(), t.text.size(), t.line, t.column, first, last, std::move(key)};
    run->sink(r, run->context);
}

// The slot of a folded form in the verdicts' table of `slots`, a power of
// two.
size_t VerdictSlot(const std::string& key, bool followedByDot, size_t slots) {
    uint64_t h = 1469598103934665603ull ^ (followedByDot ? 0x9E37 : 0);
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ h >> 29) & (slots - 1);
}

// Judges the ready tokens and reports those not accepted, in order.  A
// word judged before takes its verdict from the table; the whole-token
// lookups of the others are made together, then the rules for those not
// found.
void JudgeReady(SpellRun* run) {
    const SpellSettings& s = run->settings;
    const size_t count = run->ready.size();
    if (count == 0) return;
    enum Verdict : char { kUnknown, kAccepted, kRejected };
    std::vector<std::string> keys(count);
    std::vector<char> verdict(count, kUnknown);
    std::vector<char> remembered(count, 0);  // the verdict came from the table
    std::vector<DbQuery> queries;
    std::vector<size_t> asked;
    queries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const std::string form = LookupForm(run->ready[i].text);
        // A character with no Windows-1252 form is in some piece however
        // the token is cut, and that piece is no stored word.
        keys[i] = KeyOf(form);
        if (keys[i].empty()) {
            verdict[i] = kRejected;
            continue;
        }
        if (keys[i].size() > sizeof(SpellVerdict::form)) continue;
        const SpellVerdict& v = run->verdicts[VerdictSlot(keys[i], run->ready[i].followedByDot, run->verdicts.size())];
        if (v.length == keys[i].size() && v.followedByDot == run->ready[i].followedByDot &&
            std::memcmp(v.form, keys[i].data(), v.length) == 0) {
            verdict[i] = v.accepted ? kAccepted : kRejected;
            remembered[i] = 1;
            continue;
        }
        queries.push_back({reinterpret_cast<const unsigned char*>(keys[i].data()), static_cast<uint32_t>(keys[i].size())});
        asked.push_back(i);
    }
    if (!queries.empty()) {
        std::unique_ptr<bool[]> answers(new bool[queries.size()]);
        DbFindWords(s.bytes, *s.layout, queries.data(), queries.size(), answers.get(), nullptr);
        for (size_t q = 0; q < queries.size(); ++q)
            if (answers[q]) verdict[asked[q]] = kAccepted;
    }
    for (size_t i = 0; i < count; ++i) {
        const SpellToken& t = run->ready[i];
        if (verdict[i] == kUnknown) verdict[i] = AcceptForm(s, keys[i], t.followedByDot) ? kAccepted : kRejected;
        if (!remembered[i] && !keys[i].empty()) {
            if (keys[i].size() <= sizeof(SpellVerdict::form)) {
                SpellVerdict& v = run->verdicts[VerdictSlot(keys[i], t.followedByDot, run->verdicts.size())];
                v.length = static_cast<uint8_t>(keys[i].size());
                v.followedByDot = t.followedByDot;
                v.accepted = verdict[i] == kAccepted;
                std::memcpy(v.form, keys[i].data(), v.length);
            }
        }
        if (verdict[i] == kRejected) Report(run, t, true, true, keys[i]);
    }
    run->ready.clear();
}

void MakeReady(SpellRun* run, SpellToken&& token) {
    run->ready.push_back(std::move(token));
    if (run->ready.size() >= kBatch) JudgeReady(run);
}

// The chunk's held tokens go to be judged, unless the chunk is a URL.
void ReleaseHeld(SpellRun* run) {
    const bool skip = run->url && !run->settings.checkUrls;
    for (SpellToken& t : run->held)
        if (!skip) MakeReady(run, std::move(t));
    run->held.clear();
    run->heldChars = 0;
}

bool SkippingChunk(const SpellRun* run) { return run->url && !run->settings.checkUrls; }

void EndToken(SpellRun* run) {
    if (!run->inToken) return;
    run->inToken = false;
    SpellToken& t = run->token;
    t.followedByDot = run->joiner == U'.';
    run->joiner = 0;
    if (run->streaming) {
        run->streaming = false;
        if (!SkippingChunk(run)) Report(run, t, false, true, {});
    } else if (t.hasLetter && !SkippingChunk(run)) {
        if (run->decided) {
            MakeReady(run, std::move(t));
        } else {
            run->heldChars += t.text.size();
            run->held.push_back(std::move(t));
            if (run->heldChars > kChunkHold) {
                // Too long for a URL: judged as it comes from here on.
                run->decided = true;
                ReleaseHeld(run);
            }
        }
    }
    run->token = SpellToken{};
}

void EndChunk(SpellRun* run) {
    EndToken(run);
    if (!run->inChunk) return;
    ReleaseHeld(run);
    run->inChunk = false;
    run->url = false;
    run->decided = false;
}

char32_t Lower(char32_t cp) { return cp >= U'A' && cp <= U'Z' ? cp + 32 : cp; }

// What the character tells of its chunk: whether it is a URL, an address
// or a path.
void NoteChunk(SpellRun* run, char32_t cp, CharClass cls) {
    if (!run->inChunk) {
        run->inChunk = true;
        run->stripping = true;
        run->headLength = 0;
        run->before[0] = run->before[1] = 0;
    }
    if (run->decided) return;
    if (run->stripping && !(cls == CharClass::kPunctuation && cp != U'/')) run->stripping = false;
    if (!run->stripping) {
        if (run->headLength < 4) {
            run->head[run->headLength++] = Lower(cp);
            const char32_t* h = run->head;
            if ((run->headLength == 1 && h[0] == U'/') || (run->headLength == 2 && h[0] == U'~' && h[1] == U'/') ||
                (run->headLength == 4 && h[0] == U'w' && h[1] == U'w' && h[2] == U'w' && h[3] == U'.'))
                run->url = true;
        }
        if (cp == U'@' || (run->before[0] == U':' && run->before[1] == U'/' && cp == U'/')) run->url = true;
    }
    run->before[0] = run->before[1];
    run->before[1] = cp;
}

void TakeChar(SpellRun* run, char32_t cp) {
    if (run->atStart) {
        run->atStart = false;
        if (cp == 0xFEFF) return;  // a byte-order mark
    }
    ++run->column;
    if (cp == U'\n') {
        EndChunk(run);
        ++run->line;
        run->column = 0;
        return;
    }
    const CharClass cls = ClassOf(cp);
    if (cls == CharClass::kBlank) {
        EndChunk(run);
        return;
    }
    NoteChunk(run, cp, cls);
    SpellToken& t = run->token;
    if (IsWordChar(cls)) {
        if (!run->inToken) {
            run->inToken = true;
            t.line = run->line;
            t.column = run->column;
        } else if (run->joiner) {
            t.text += run->joiner;
            run->joiner = 0;
        }
        t.text += cp;
        if (cls == CharClass::kLetter) t.hasLetter = true;
        if (t.text.size() >= kTokenHold) {
            if (!t.hasLetter || SkippingChunk(run)) {
                // Never reported: keep nothing more of it.
                t.text.clear();
                t.hasLetter = false;
                return;
            }
            // Out in pieces; what the chunk held before it goes first.
            run->decided = true;
            ReleaseHeld(run);
            JudgeReady(run);
            Report(run, t, !run->streaming, false, {});
            run->streaming = true;
            t.text.clear();
        }
        return;
    }
    if (run->inToken && !run->joiner && IsJoiner(cp)) {
        run->joiner = cp;
        return;
    }
    EndToken(run);
}

bool BadText(SpellRun* run, unsigned char value, SpellTextError* error) {
    error->line = run->line;
    error->byte = run->lineByte + 1;
    error->value = value;
    return false;
}

// Decodes n bytes that hold whole sequences but perhaps a cut last one,
// which is kept for the next piece.
bool DecodeUtf8Piece(SpellRun* run, const unsigned char* p, size_t n, SpellTextError* error) {
    size_t i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            TakeChar(run, b);
            run->lineByte = b == '\n' ? 0 : run->lineByte + 1;
            ++i;
            continue;
        }
        char32_t cp;
        size_t took = DecodeUtf8(p + i, n - i, &cp);
        if (took == 0) {
            if (Utf8SequenceLength(b) > n - i && b >= 0xC2 && b <= 0xF4) {
                // Perhaps cut by the end of the piece: the next tells.
                std::memcpy(run->carry, p + i, n - i);
                run->carried = n - i;
                return true;
            }
            return BadText(run, b, error);
        }
        TakeChar(run, cp);
        run->lineByte += took;
        i += took;
    }
    return true;
}

}  // namespace

void SpellStart(SpellRun* run, const SpellSettings& settings, SpellSink sink, void* context) {
    *run = SpellRun{};
    run->settings = settings;
    size_t slots = 1;
    while (slots < settings.verdicts) slots *= 2;
    run->verdicts.assign(slots, SpellVerdict{});
    run->sink = sink;
    run->context = context;
}

bool SpellFeed(SpellRun* run, const unsigned char* p, size_t n, SpellTextError* error) {
    if (run->settings.encoding == TextEncoding::kWindows1252) {
        for (size_t i = 0; i < n; ++i) {
            char32_t cp = Cp1252ToUnicode(p[i]);
            // The five bytes Windows-1252 leaves undefined separate words.
            TakeChar(run, cp == kNoChar ? char32_t{0xFFFD} : cp);
        }
        return true;
    }
    if (run->carried > 0) {
        // The cut sequence, completed from this piece.
        unsigned char joined[8];
        size_t want = Utf8SequenceLength(run->carry[0]);
        size_t have = run->carried;
        std::memcpy(joined, run->carry, have);
        size_t taken = 0;
        while (have < want && taken < n) joined[have++] = p[taken++];
        if (have < want) {
            std::memcpy(run->carry, joined, have);
            run->carried = have;
            return true;
        }
        run->carried = 0;
        if (!DecodeUtf8Piece(run, joined, have, error)) return false;
        p += taken;
        n -= taken;
    }
    return DecodeUtf8Piece(run, p, n, error);
}

bool SpellEndText(SpellRun* run, SpellTextError* error) {
    bool ok = true;
    if (run->carried > 0) {
        ok = BadText(run, run->carry[0], error);
        run->carried = 0;
    }
    EndChunk(run);
    JudgeReady(run);
    run->line = 1;
    run->column = 0;
    run->lineByte = 0;
    run->atStart = true;
    return ok;
}

bool SpellAccepts(const SpellSettings& settings, const std::u32string& token, bool followedByDot) {
    return AcceptForm(settings, LookupForm(token), followedByDot);
}
