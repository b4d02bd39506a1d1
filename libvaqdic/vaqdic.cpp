// The C interface over the reader in database/: each call checks its
// arguments, runs the reader's function and turns what it found into a
// code.  No exception leaves a call, and nothing here prints, ends the
// process or touches a signal.
#include "vaqdic.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "database/reader.h"
#include "database/text.h"
#include "database/word_rules.h"

// The handle behind every call. bytes is a view, not an owner: it points into the mapping in file,
// the buffer in fileCopy, the malloc block in copy, or memory that stays the caller's. An open
// fills at most one of the three owners and leaves the others at their defaults.
struct vaq_db {
    DbBytes bytes;
    DbFile file;                    // when the file is mapped
    DbCopy fileCopy;                // when the file was read into memory
    unsigned char* copy = nullptr;  // when the caller's bytes were copied (malloc)
    DbLayout layout;
    // What the walks of the sections count, taken on the first vaq_get_info.
    mutable std::once_flag summarized;
    // Filled inside call_once through a const handle, hence mutable. Read it only after that
    // call_once has returned, as vaq_get_info does.
    mutable DbSummary summary;
};

namespace {

// A null error is allowed and means the caller wants only the code. A message too long for the
// fixed array is cut to its size less one, so that the terminator fits.
void SetError(vaq_error* error, int code, unsigned long osError, uint64_t offset, const std::string& message) {
    if (!error) return;
    error->code = code;
    error->os_error = osError;
    error->offset = offset;
    const size_t n = message.size() < sizeof error->message - 1 ? message.size() : sizeof error->message - 1;
    std::memcpy(error->message, message.data(), n);
    error->message[n] = '\0';
}

int Fail(vaq_error* error, int code, const std::string& message) {
    SetError(error, code, 0, 0, message);
    return code;
}

// Frees all three possible owners without asking which one the open used: the unused ones are
// still at their defaults, and free takes a null pointer. Bytes that the caller lent are left
// alone.
void Release(vaq_db* db) {
    DbCloseFile(&db->file);
    DbFreeCopy(&db->fileCopy);
    std::free(db->copy);
    delete db;
}

// The first problem of a check, kept for the error of a refused open.
struct FirstProblem {
    bool any = false;
    uint64_t offset = 0;
    std::string text;
};

std::string ProblemText(const DbProblem& p) {
    return ShownAsUtf8(p.what) + ": found " + ShownAsUtf8(p.found) + ", expected " + ShownAsUtf8(p.expected);
}

// DbCheck calls this for each problem, but only the first is turned into text. The total comes
// from DbCheck's return value, so nothing is counted here.
void KeepFirst(const DbProblem& problem, void* context) {
    FirstProblem* first = static_cast<FirstProblem*>(context);
    if (first->any) return;
    first->any = true;
    first->offset = problem.offset;
    first->text = ProblemText(problem);
}

// The open's common part, on bytes that db holds: the layout, the check
// when asked for, and the samples of the index that single lookups use.
int Finish(vaq_db* db, unsigned flags, vaq_db** out, vaq_error* error) {
    // Both refusals below release db, so a caller returns the code and must not touch db again.
    // *out is set only on success.
    std::string why;
    if (!DbReadLayout(db->bytes, &db->layout, &why)) {
        SetError(error, VAQ_ERR_FORMAT, 0, 0, "not a usable database: " + why);
        Release(db);
        return VAQ_ERR_FORMAT;
    }
    // Without this flag a file whose layout can be read opens even if its sections are damaged.
    // Such damage then shows up later, for instance as VAQ_ERR_FORMAT from vaq_cursor_next.
    if (flags & VAQ_OPEN_CHECK) {
        FirstProblem first;
        const uint64_t problems = DbCheck(db->bytes, KeepFirst, &first);
        if (problems != 0) {
            // With 3 problems, the first at offset 512, the message begins "unsound database (3
            // problems): offset 512: ". The same offset goes into error->offset, so that a program
            // need not parse the text.
            SetError(error, VAQ_ERR_FORMAT, 0, first.offset,
                     "unsound database (" + std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                         "): offset " + std::to_string(first.offset) + ": " + first.text);
            Release(db);
            return VAQ_ERR_FORMAT;
        }
    }
    *out = db;
    // Clears what an earlier failure may have left in a vaq_error that the caller uses again.
    SetError(error, VAQ_OK, 0, 0, "");
    return VAQ_OK;
}

int OsFailure(vaq_error* error, const char* path, const DbOpenFailure& failure) {
    // The reader reports a failed allocation as an operation named "allocate". It becomes
    // VAQ_ERR_MEMORY with os_error 0, so that VAQ_ERR_OS is kept for codes that the system gave.
    if (std::strcmp(failure.operation, "allocate") == 0)
        return Fail(error, VAQ_ERR_MEMORY, std::string(path) + ": no memory to read the file into");
    const char* text = PlatErrorText(failure.code);
    SetError(error, VAQ_ERR_OS, failure.code, 0,
             std::string(path) + ": cannot " + failure.operation + ": " + (text ? text : "unknown error"));
    return VAQ_ERR_OS;
}

bool IsLexiconOrCommon(int section) { return section == VAQ_LEXICON || section == VAQ_COMMON; }

// Both opens refuse bits outside this set, so a new flag has no effect until it is added here.
constexpr unsigned kKnownFlags = VAQ_OPEN_COPY | VAQ_OPEN_CHECK;

// What a cursor keeps in the caller's vaq_cursor.
struct CursorState {
    // Copied with memcpy into and out of the caller's memory, so it must stay trivially copyable
    // and own nothing. That is why a cursor needs no closing call. It points to the handle, which
    // must stay open as long as the cursor is used.
    const vaq_db* db;
    // at is where the next entry is read, and end is the offset just past the section.
    uint64_t at, end;
    uint8_t section;  // VAQ_LEXICON or VAQ_COMMON
    uint8_t prefixLength;
    uint8_t state;    // kWalking, kDone or kDamaged
    unsigned char prefix[kDbMaxWordLength];
};
static_assert(sizeof(CursorState) <= sizeof(vaq_cursor), "a cursor's state fits its opaque words");
// The states begin at 1, so a cursor of zero bytes that was never set up matches none of them and
// vaq_cursor_next answers VAQ_ERR_ARGUMENT.
enum : uint8_t { kWalking = 1, kDone = 2, kDamaged = 3 };

}  // namespace

extern "C" {

const char* vaq_version(void) { return VAQ_VERSION; }

const char* vaq_strerror(int code) {
    switch (code) {
        case VAQ_OK: return "success";
        case VAQ_ERR_OS: return "the system refused";
        case VAQ_ERR_FORMAT: return "not a sound version 5 database";
        case VAQ_ERR_ARGUMENT: return "invalid argument";
        case VAQ_ERR_MEMORY: return "out of memory";
        default: return "unknown error code";
    }
}

int vaq_open(const char* path, unsigned flags, vaq_db** out, vaq_error* error) {
    // Set before any check, so that after every failure a handle pointer that was given is null.
    if (out) *out = nullptr;
    if (!path || !out) return Fail(error, VAQ_ERR_ARGUMENT, "a null pointer for the path or the handle");
    if (flags & ~kKnownFlags) return Fail(error, VAQ_ERR_ARGUMENT, "unknown flags");
    try {
        vaq_db* db = new vaq_db;
        DbOpenFailure failure;
        bool opened;
        if (flags & VAQ_OPEN_COPY) {
            opened = DbReadFile(path, &db->fileCopy, &failure);
            db->bytes = db->fileCopy.bytes;
        } else {
            opened = DbOpenFile(path, false, &db->file, &failure);
            db->bytes = db->file.bytes;
        }
        if (!opened) {
            // A plain delete, not Release: this path counts on a failed DbReadFile or DbOpenFile
            // holding nothing. The failure is a local of its own and outlives db for the message.
            delete db;
            return OsFailure(error, path, failure);
        }
        return Finish(db, flags, out, error);
    } catch (const std::bad_alloc&) {
        return Fail(error, VAQ_ERR_MEMORY, "out of memory");
    }
}

int vaq_open_memory(const void* data, size_t size, unsigned flags, vaq_db** out, vaq_error* error) {
    if (out) *out = nullptr;
    // Null data is accepted with size 0. The empty view then goes to Finish, where reading the
    // layout decides.
    if (!out || (!data && size > 0)) return Fail(error, VAQ_ERR_ARGUMENT, "a null pointer for the bytes or the handle");
    if (flags & ~kKnownFlags) return Fail(error, VAQ_ERR_ARGUMENT, "unknown flags");
    try {
        vaq_db* db = new vaq_db;
        // Size 0 skips the copy, because malloc(0) may return null and would be taken for a lack
        // of memory.
        if ((flags & VAQ_OPEN_COPY) && size > 0) {
            db->copy = static_cast<unsigned char*>(std::malloc(size));
            if (!db->copy) {
                delete db;
                return Fail(error, VAQ_ERR_MEMORY, "no memory for a copy of the bytes");
            }
            std::memcpy(db->copy, data, size);
            db->bytes = {db->copy, size};
        } else {
            // The bytes are used in place: the caller must keep them alive and unchanged until
            // vaq_close.
            db->bytes = {static_cast<const unsigned char*>(data), size};
        }
        return Finish(db, flags, out, error);
    } catch (const std::bad_alloc&) {
        return Fail(error, VAQ_ERR_MEMORY, "out of memory");
    }
}

void vaq_close(vaq_db* db) {
    if (db) Release(db);
}

int vaq_find(const vaq_db* db, const char* word, size_t length) {
    if (!db || !word) return VAQ_ERR_ARGUMENT;
    // A word longer than any stored one is simply not found, which is no error. The test must come
    // before the cast to 32 bits: with a 64-bit size_t, a length of 4294967297 would become 1.
    if (length > kDbMaxWordLength) return 0;
    return DbFindWord(db->bytes, db->layout, reinterpret_cast<const unsigned char*>(word),
                      static_cast<uint32_t>(length))
               ? 1
               : 0;
}

int vaq_find_utf8(const vaq_db* db, const char* word, size_t length) {
    if (!db || !word) return VAQ_ERR_ARGUMENT;
    unsigned char bytes[kDbMaxWordLength];
    const size_t n = Utf8ToCp1252(reinterpret_cast<const unsigned char*>(word), length, bytes, sizeof bytes);
    // The conversion gives kNotCp1252 both for text with no Windows-1252 form and for a result
    // longer than the buffer, which is exactly as long as the longest word. Neither can be stored,
    // so both mean not found.
    if (n == kNotCp1252) return 0;
    return DbFindWord(db->bytes, db->layout, bytes, static_cast<uint32_t>(n)) ? 1 : 0;
}

int vaq_find_common(const vaq_db* db, const char* word, size_t length) {
    if (!db || !word) return VAQ_ERR_ARGUMENT;
    if (length > kDbMaxWordLength) return 0;
    return DbFindCommonWord(db->bytes, db->layout, reinterpret_cast<const unsigned char*>(word),
                            static_cast<uint32_t>(length))
               ? 1
               : 0;
}

int vaq_cursor_init(const vaq_db* db, int section, const char* prefix, size_t prefixLength, vaq_cursor* cursor) {
    if (!db || !cursor || (!prefix && prefixLength > 0) || !IsLexiconOrCommon(section)) return VAQ_ERR_ARGUMENT;
    CursorState c{};
    c.db = db;
    c.state = kWalking;
    c.section = static_cast<uint8_t>(section);
    // Only the two ends of the walk are kept. Each vaq_cursor_next builds a DbCursor from them
    // again.
    const DbCursor walk = section == VAQ_COMMON ? DbCommonWords(db->layout) : DbLexicon(db->layout);
    c.at = walk.at;
    c.end = walk.end;
    if (prefixLength > kDbMaxWordLength) {
        c.state = kDone;  // no stored word is that long
    } else {
        c.prefixLength = static_cast<uint8_t>(prefixLength);
        // Folded once here, because vaq_cursor_next compares the prefix with the stored bytes by
        // memcmp.
        for (size_t i = 0; i < prefixLength; ++i) c.prefix[i] = FoldChar(static_cast<unsigned char>(prefix[i]));
        // The lexicon is in order: its walk starts in the block where a
        // lookup of the prefix would look.  The common words are in none.
        if (section == VAQ_LEXICON && prefixLength > 0)
            c.at = DbSeekWord(db->bytes, db->layout, c.prefix, c.prefixLength);
    }
    // Clears the opaque words beyond the state too, so that nothing in the cursor stays
    // uninitialized.
    std::memset(cursor, 0, sizeof *cursor);
    std::memcpy(cursor, &c, sizeof c);
    return VAQ_OK;
}

int vaq_cursor_next(vaq_cursor* cursor, const char** word, size_t* length) {
    if (!cursor || !word || !length) return VAQ_ERR_ARGUMENT;
    CursorState c;
    // Works on a copy that is written back after the loop. The early returns below leave the
    // cursor as it was, so a finished or damaged walk gives the same answer on every later call.
    std::memcpy(&c, cursor, sizeof c);
    if (c.state == kDone) return 0;
    if (c.state == kDamaged) return VAQ_ERR_FORMAT;
    if (c.state != kWalking || !c.db) return VAQ_ERR_ARGUMENT;
    const vaq_db* db = c.db;
    int result = 0;
    for (;;) {
        DbCursor walk{c.at, c.end};
        DbEntry e;
        const DbEntryStatus status = DbNextEntry(db->bytes, &walk, &e);
        // The section's end mark must be its last byte: with c.end at 900 it has to stand at 899.
        // A mark found earlier falls through to the next test and counts as damage, not as a
        // shorter list.
        if (status == DbEntryStatus::kEnd && e.offset + 1 == c.end) {
            c.state = kDone;
            break;
        }
        if (status != DbEntryStatus::kEntry || !DbIsStoredEntry(db->bytes, e)) {
            c.state = kDamaged;
            result = VAQ_ERR_FORMAT;
            break;
        }
        // Moves on only after the entry has been accepted, and before the match is judged, so that
        // the next call begins behind a word returned here.
        c.at = walk.at;
        // Compares only the bytes both have. For the prefix "abc", the entry "ab" gives order 0
        // but is too short to match, so the walk goes on; "abcd" matches; "abd" gives a positive
        // order, which ends a walk of the lexicon.
        const int order = c.prefixLength == 0
                              ? 0
                              : std::memcmp(e.word, c.prefix, e.length < c.prefixLength ? e.length : c.prefixLength);
        const bool match = order == 0 && e.length >= c.prefixLength;
        if (match) {
            *word = reinterpret_cast<const char*>(e.word);
            *length = e.length;
            result = 1;
            break;
        }
        // In the lexicon's order the words that begin with the prefix stand
        // together, after those that sort before it: once past them the
        // walk is done.  The common words are walked to their end.
        if (c.section == VAQ_LEXICON && order > 0) {
            c.state = kDone;
            break;
        }
    }
    std::memcpy(cursor, &c, sizeof c);
    return result;
}

long vaq_to_utf8(const char* bytes, size_t length, char* out, size_t size) {
    // Even an empty text needs one byte of room, for the terminator.
    if ((!bytes && length > 0) || !out || size == 0) return VAQ_ERR_ARGUMENT;
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        const char32_t cp = Cp1252ToUnicode(static_cast<unsigned char>(bytes[i]));
        if (cp == kNoChar) return VAQ_ERR_FORMAT;
        unsigned char form[4];
        const size_t n = EncodeUtf8(cp, form);
        // Keeps a byte free for the terminator: the euro sign, byte 0x80, takes 3 bytes in UTF-8
        // and so needs a size of at least 4. It also keeps used below size, so the subtraction
        // cannot wrap.
        if (n >= size - used) return VAQ_ERR_ARGUMENT;
        std::memcpy(out + used, form, n);
        used += n;
    }
    out[used] = '\0';
    return static_cast<long>(used);
}

long vaq_from_utf8(const char* text, size_t length, char* out, size_t size) {
    if ((!text && length > 0) || (!out && size > 0)) return VAQ_ERR_ARGUMENT;
    if (length == 0) return 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    auto* to = reinterpret_cast<unsigned char*>(out);
    // Unlike vaq_to_utf8, this call adds no terminator: the result's length is the return value
    // alone.
    const size_t n = Utf8ToCp1252(in, length, to, size);
    if (n != kNotCp1252) return static_cast<long>(n);
    // Too small a buffer, or no such text: told apart by a conversion that
    // has room for any result.
    if (size >= length) return VAQ_ERR_FORMAT;
    try {
        // A Windows-1252 character takes one byte here and at least one in UTF-8, so length bytes
        // are always enough. "café" is 5 bytes in and 4 out: with a size of 3 the first conversion
        // fails, this one succeeds, and the answer is VAQ_ERR_ARGUMENT.
        std::string room(length, '\0');
        return Utf8ToCp1252(in, length, reinterpret_cast<unsigned char*>(room.data()), length) == kNotCp1252
                   ? VAQ_ERR_FORMAT
                   : VAQ_ERR_ARGUMENT;
    } catch (const std::bad_alloc&) {
        return VAQ_ERR_MEMORY;
    }
}

int vaq_get_info(const vaq_db* db, vaq_info* info) {
    // The caller sets struct_size before the call. It must reach at least to the end of extended,
    // the last field written below; a larger struct is accepted.
    constexpr size_t kVersion1Size = offsetof(vaq_info, extended) + sizeof info->extended;
    if (!db || !info || info->struct_size < kVersion1Size) return VAQ_ERR_ARGUMENT;
    try {
        // Threads that share a handle wait here for a single walk. If the walk throws, the flag
        // stays unset and a later call tries again.
        std::call_once(db->summarized, [db] { db->summary = DbSummarize(db->bytes, db->layout); });
    } catch (...) {
        return VAQ_ERR_MEMORY;
    }
    const DbHeader& h = db->layout.header;
    const DbSummary& s = db->summary;
    info->file_size = db->bytes.size;
    info->version = h.version;
    info->words = static_cast<uint32_t>(s.lexicon.words);
    info->common_words = static_cast<uint32_t>(s.common.words);
    info->index_keys = h.nidxwds;
    info->longest_word = s.lexicon.maxLength;
    info->longest_common_word = s.common.maxLength;
    info->extended = (h.flags & kDbFlagExtendedAnsi) != 0;
    // The fields are filled in even when this returns VAQ_ERR_FORMAT; the word counts then come
    // from a walk that did not complete.
    return s.lexicon.complete && s.common.complete ? VAQ_OK : VAQ_ERR_FORMAT;
}

long vaq_check(const vaq_db* db, vaq_problem_fn report, void* context) {
    if (!db) return VAQ_ERR_ARGUMENT;
    // Carries the caller's function and context through DbCheck's single context pointer. sink
    // turns each problem into the C argument order, with text that lives only until report
    // returns. A null report just counts.
    struct Forward {
        vaq_problem_fn report;
        void* context;
    } forward{report, context};
    auto sink = [](const DbProblem& problem, void* to) {
        const Forward* f = static_cast<const Forward*>(to);
        if (f->report) f->report(f->context, problem.offset, ProblemText(problem).c_str());
    };
    try {
        const uint64_t problems = DbCheck(db->bytes, sink, &forward);
        // long has 32 bits on some platforms, Windows among them, so a larger count is held at
        // LONG_MAX rather than wrapping.
        return problems > static_cast<uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(problems);
    } catch (const std::bad_alloc&) {
        return VAQ_ERR_MEMORY;
    }
}

}  // extern "C"
