// The C library on arbitrary bytes, as its users call it: the first byte
// chooses the open's flags, the rest is the database.  Every call on what
// opened gives a code or a sound answer and reads nothing outside the
// bytes; a checked open succeeds exactly when the test-side format checker
// finds the file sound, and then every word a walk yields is found, and a
// walk from any of its prefixes yields exactly the words with that prefix.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/db_check.h"
#include "testing/reference_model.h"
#include "vaqdic.h"

namespace {

void Touch(void* context, uint64_t, const char* message) {
    // Reading the whole message makes the sanitizers look at it.
    *static_cast<size_t*>(context) += std::strlen(message);
}

std::vector<std::string> Walk(const vaq_db* db, int section, const std::string& prefix, bool sound) {
    vaq_cursor cursor;
    if (vaq_cursor_init(db, section, prefix.data(), prefix.size(), &cursor) != VAQ_OK) std::abort();
    std::vector<std::string> words;
    const char* word;
    size_t length;
    int status;
    // A walk advances on every call: it can yield no more words than the
    // bytes hold entries.
    while ((status = vaq_cursor_next(&cursor, &word, &length)) == 1) words.emplace_back(word, length);
    if (status != 0 && (status != VAQ_ERR_FORMAT || sound)) std::abort();
    if (vaq_cursor_next(&cursor, &word, &length) != status) std::abort();  // the end stays the end
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0] & (VAQ_OPEN_COPY | VAQ_OPEN_CHECK);
    // The database in a buffer of its own size, so that a read past it is
    // seen.
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<char> held(bytes.begin(), bytes.end());
    const bool sound = ReadDatabase(bytes).problems.empty();
    vaq_db* db = nullptr;
    vaq_error error;
    const int status = vaq_open_memory(held.data(), held.size(), flags, &db, &error);
    if (status != VAQ_OK) {
        if (db || error.code != status || std::strlen(error.message) >= sizeof error.message) std::abort();
        if (sound) std::abort();
        return 0;
    }
    if ((flags & VAQ_OPEN_CHECK) && !sound) std::abort();
    size_t seen = 0;
    const long problems = vaq_check(db, Touch, &seen);
    if ((problems == 0) != sound) std::abort();

    vaq_info info{};
    info.struct_size = sizeof info;
    const int infoStatus = vaq_get_info(db, &info);
    if (infoStatus != VAQ_OK && (infoStatus != VAQ_ERR_FORMAT || sound)) std::abort();

    const std::vector<std::string> lexicon = Walk(db, VAQ_LEXICON, "", sound);
    const std::vector<std::string> common = Walk(db, VAQ_COMMON, "", sound);
    if (sound && (lexicon.size() != info.words || common.size() != info.common_words)) std::abort();
    char utf8[3 * 32 + 1], back[32];
    for (const std::string& w : lexicon) {
        if (sound && vaq_find(db, w.data(), w.size()) != 1) std::abort();
        const long n = vaq_to_utf8(w.data(), w.size(), utf8, sizeof utf8);
        if (n >= 0 && sound && vaq_find_utf8(db, utf8, static_cast<size_t>(n)) != 1) std::abort();
        if (n >= 0 && (vaq_from_utf8(utf8, static_cast<size_t>(n), back, sizeof back) != static_cast<long>(w.size()) ||
                       std::memcmp(back, w.data(), w.size()) != 0))
            std::abort();
    }
    for (const std::string& w : common)
        if (sound && vaq_find_common(db, w.data(), w.size()) != 1) std::abort();
    // Prefixes of a few stored words, and words and prefixes taken from
    // anywhere in the input.
    std::vector<std::string> prefixes;
    for (size_t i = 0; i < lexicon.size(); i += lexicon.size() / 8 + 1)
        for (size_t n = 1; n <= lexicon[i].size(); n += 2) prefixes.push_back(lexicon[i].substr(0, n));
    for (size_t at = 0; at + 1 < bytes.size() && prefixes.size() < 64; at += 1 + bytes.size() / 32)
        prefixes.push_back(bytes.substr(at, 1 + static_cast<unsigned char>(bytes[at]) % 9));
    for (const std::string& prefix : prefixes) {
        vaq_find(db, prefix.data(), prefix.size());
        vaq_find_utf8(db, prefix.data(), prefix.size());
        vaq_find_common(db, prefix.data(), prefix.size());
        vaq_from_utf8(prefix.data(), prefix.size(), back, sizeof back);
        const std::vector<std::string> walked = Walk(db, VAQ_LEXICON, prefix, sound);
        if (!sound) continue;
        const std::string folded = ModelFoldWord(prefix);
        std::vector<std::string> expected;
        for (const std::string& w : lexicon)
            if (w.compare(0, folded.size(), folded) == 0) expected.push_back(w);
        if (walked != expected) std::abort();
    }
    vaq_close(db);
    return 0;
}
