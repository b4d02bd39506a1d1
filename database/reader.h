// The reader side of "VAQDIC.DIC": opens a database read-only, checks every
// invariant of the format, finds words and walks the entries of either
// section.  Every file is taken as hostile: each offset and length is held
// against the file's size before a byte is read, every loop advances and is
// bounded by its section and the file, and nothing is allocated in
// proportion to what the file claims.  No console output and no end of run:
// the functions return what they found and the caller decides what to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "database/format.h"
#include "platform/platform.h"

// A database's bytes, wherever they are held: a mapped file, a test's
// string, a fuzzer's input.
struct DbBytes {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
};

// An open database file, mapped read-only.
struct DbFile {
    DbBytes bytes;
    const void* view = nullptr;  // nullptr for an empty file, which has nothing to map
};

// What failed while opening: the operation ("open", "measure", "map") and the
// system's error code.
struct DbOpenFailure {
    const char* operation = nullptr;
    uint32_t code = 0;
};

// sequential: the caller reads the whole file once, in order (check, dump,
// info); otherwise it reads a few pages anywhere (find).
bool DbOpenFile(const char* path, bool sequential, DbFile* db, DbOpenFailure* failure);
void DbCloseFile(DbFile* db);

// A database read whole into memory instead, for a caller that must not
// fault when another program cuts the file short: the bytes that were
// there, in memory of its own until DbFreeCopy.
struct DbCopy {
    DbBytes bytes;
    void* base = nullptr;  // nullptr for an empty file
    uint64_t capacity = 0;
};

// Reads the file at path into *copy, a large one in parts on a few threads
// at once (as fast as cat reads it, where one thread would take half as
// long again).  On failure *failure says what failed: "open", "measure",
// "allocate" or "read".
bool DbReadFile(const char* path, DbCopy* copy, DbOpenFailure* failure);
void DbFreeCopy(DbCopy* copy);

// The header decoded, and the sections where the header puts them.
struct DbLayout {
    DbHeader header{};
    uint64_t commonBegin = 0, commonEnd = 0;  // [cwdofst, cwdofst + cwdlen)
    uint64_t indexBegin = 0;                  // indofst
    uint32_t keys = 0;                        // nidxwds
    uint64_t lexBegin = 0, lexEnd = 0;        // [lexofst, lexofst + lexlen)
    // Every kDbKeySampleStep-th index key, and every kDbKeySampleStep-th of
    // those, as DbPrepareLookups takes them; empty until then.
    std::vector<uint64_t> sample, top;
    // Whether DbPrepareLookups found the keys in order, each at or above
    // the one before, as in every sound file.
    bool keysInOrder = false;
};

constexpr uint64_t kDbKeySampleStep = 16;

// Decodes the header and checks what every lookup and walk relies on: the
// constant fields, and sections that lie inside the file.  Nothing else is
// trusted, and no section is read.  On failure *why says what is wrong, in
// a few words.
bool DbReadLayout(DbBytes bytes, DbLayout* layout, std::string* why);

// ---- Entries ----

enum class DbEntryStatus {
    kEntry,       // an entry; the cursor has moved past it
    kEnd,         // the zero byte that closes the section
    kBadLength,   // a length byte of 32 or more
    kPastEnd,     // the entry, or the closing byte, would lie past the section's end
};

struct DbEntry {
    uint64_t offset = 0;  // of the length byte
    uint32_t length = 0;  // 1 to 31
    const unsigned char* word = nullptr;
};

// A position in a section; `at` only grows and never passes `end`.
struct DbCursor {
    uint64_t at = 0;
    uint64_t end = 0;
};

DbCursor DbCommonWords(const DbLayout& layout);
DbCursor DbLexicon(const DbLayout& layout);

// The entry at the cursor.  Only the entry's frame is checked here (its
// length and its end); its bytes are the caller's to judge.  Inline, as
// the walks of check, dump and diff take one for every entry.
inline DbEntryStatus DbNextEntry(DbBytes bytes, DbCursor* cursor, DbEntry* entry) {
    uint64_t end = cursor->end < bytes.size ? cursor->end : bytes.size;
    entry->offset = cursor->at;
    entry->length = 0;
    entry->word = nullptr;
    if (cursor->at >= end) return DbEntryStatus::kPastEnd;
    unsigned char length = bytes.data[cursor->at];
    if (length == 0) return DbEntryStatus::kEnd;
    if (length > kDbMaxWordLength) return DbEntryStatus::kBadLength;
    if (length > end - cursor->at - 1) return DbEntryStatus::kPastEnd;
    entry->length = length;
    entry->word = bytes.data + cursor->at + 1;
    cursor->at += 1u + length;
    return DbEntryStatus::kEntry;
}

// Whether every byte is a word byte (above 0x20) and already folded.
bool DbIsStoredWord(const unsigned char* word, uint32_t length);

// The same judgement of an entry that DbNextEntry gave from bytes, 16
// bytes at a time where the file has 32 bytes after its length byte: the
// walks of a whole lexicon (dump, diff) judge every word.
bool DbIsStoredEntry(DbBytes bytes, const DbEntry& entry);

// A run of entries from the cursor on, each a stored word, written as
// lines (the word, then '\n') into out, which has room for room bytes;
// the cursor moves past them.  Returns the bytes written: a run of exactly
// the entries that DbNextEntry would give, each one that DbIsStoredWord
// accepts, and no more bytes than room.  It may end before the first entry
// that is not such (it leaves the section's last bytes, and whatever it is
// unsure of, to DbNextEntry), so a walk that gets 0 takes the next entry
// with DbNextEntry.  For the walks that copy a whole lexicon (dump): 64
// bytes at a time, with no call for each entry.
size_t DbStoredLines(DbBytes bytes, DbCursor* cursor, unsigned char* out, size_t room);

// ---- Lookup ----

// Folds the query as the builder folds, then looks it up through the block
// index: a binary search over the keys, then over the first entries of the
// blocks that share the query's key, then a scan of one block.  Reads only
// the index and that block.  On a sound file the answer is exactly that of
// a scan of the whole lexicon; on any other file it is still bounded and
// reads nothing outside the file.  *offset (when not nullptr) gets the
// entry's offset.
bool DbFindWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length,
                uint64_t* offset = nullptr);

// Where a walk of the lexicon in order finds the first word that does not
// sort before the query (folded), or one of the words before it: the first
// entry of the block a lookup of the query would scan, or the lexicon's
// start.  For the walks of the words that begin with a prefix.
uint64_t DbSeekWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length);

// Many lookups at once, each answered as DbFindWord answers it, into
// found[i] (and offsets[i] when offsets is not nullptr).  Faster than one
// at a time: the reads of memory for a group of queries overlap.
struct DbQuery {
    const unsigned char* bytes;
    uint32_t length;
};
void DbFindWords(DbBytes bytes, const DbLayout& layout, const DbQuery* queries, size_t count, bool* found,
                 uint64_t* offsets = nullptr);

// Lookups of words that come in the lexicon's order, mostly one entry
// after the other, as the check looks up every stored word: each answered
// exactly as DbFindWord answers it, with the search of the index made once
// for all the words of a key (and on keys in order, DbPrepareLookups's
// keysInOrder, from where the last one ended) and each block scanned once
// across its words.
// The state starts value-initialized and goes with one layout.
struct DbInFileOrder {
    // The last key looked up, where its run of blocks lies, and whether
    // any block can hold it.
    bool keyKnown = false, keysFound = false;
    uint64_t key = 0, lo = 0, upper = 0;
    // The block chosen for lo when no block's key equals the query's.
    bool chosenKnown = false, chosenFound = false;
    uint64_t chosenLo = 0, chosenBlock = 0, chosenFirst = 0;
    // The key of block lo (above every key when lo is past the last), and
    // whether the last word found was found in the block chosen for lo, in
    // an index whose keys are in order.
    uint64_t loKey = 0;
    bool inChosen = false;
    // The last lookup that found its word: the first entry of its block,
    // the word's entry (which holds the query's bytes), and where the scan
    // went on after it.
    bool scanned = false;
    uint64_t first = 0, at = 0, resume = 0, prefix = 0;
    uint32_t length = 0;
};
bool DbFindInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const unsigned char* query,
                       uint32_t length, uint64_t* offset = nullptr);
// The same for the word of an entry of the file, DbNextEntry's, which is
// read in place where the file allows.
bool DbFindEntryInFileOrder(DbBytes bytes, const DbLayout& layout, DbInFileOrder* state, const DbEntry& entry,
                            uint64_t* offset = nullptr);

// For many lookups: takes a sample of the index keys (8 bytes for every
// 16 keys, a twelfth of the index) and a sample of that (a 192th), small
// enough to stay in the processor's caches, so that each lookup reads one
// short stretch of the sample and one of the index.  Costs one pass over
// the index; a single lookup is faster without it.
void DbPrepareLookups(DbBytes bytes, DbLayout* layout);

// The same for the common words, which are in no order: a scan of the
// section.
bool DbFindCommonWord(DbBytes bytes, const DbLayout& layout, const unsigned char* query, uint32_t length);

// ---- Check ----

enum class DbProblemKind {
    kFileTooShort,
    kVersion,
    kSignature,
    kLexofst,
    kLexlen,
    kIndofst,
    kNidxwds,
    kIndswd,
    kDicpln,
    kCwdofst,
    kCwdlen,
    kCwdmln,
    kFlags,
    kFileLength,
    kAlignment,
    kEntryLength,   // a length byte of 0 where a word must stand, or of 32 or more
    kEntryPastEnd,  // an entry that runs past its section or the file
    kWordByte,      // a byte of 0x20 or below in a word
    kNotFolded,     // an upper-case byte in a word
    kOrder,         // a lexicon word that does not sort after the one before it
    kClosingByte,   // the closing zero byte missing, or early
    kIndexKey,      // an index key that is not the key of its block's first entry
    kLookup,        // a lexicon word that the lookup through the index does not find
};

// One problem: where it is, what is wrong, what was found and what was
// expected.  Texts are plain ASCII but for words, which are quoted as they
// are stored (Windows-1252 bytes, any byte possible in a damaged file).
struct DbProblem {
    DbProblemKind kind;
    uint64_t offset;
    std::string what;
    std::string found;
    std::string expected;
};

// Called once for each problem, in file order within each step.
using DbProblemSink = void (*)(const DbProblem& problem, void* context);

// Checks every invariant of the format, then looks every lexicon word up
// again through the index.  Goes on after a problem wherever that is safe,
// so one run shows them all; a section whose entries cannot be framed is
// walked only up to that point.  Returns the number of problems: 0 exactly
// when the builder could have written the file.
// summary, when not nullptr, gets the counts of what the walks saw (on a
// sound file, what DbSummarize gives).
struct DbSummary;
uint64_t DbCheck(DbBytes bytes, DbProblemSink sink, void* context, DbSummary* summary = nullptr);

// ---- Summary ----

struct DbSectionSummary {
    uint64_t words = 0;
    uint32_t minLength = 0, maxLength = 0;  // 0 when there are no words
    uint64_t totalLength = 0;
    bool extended = false;    // some word holds a byte above 0x7F
    bool complete = false;    // the walk reached the closing byte
    uint64_t stoppedAt = 0;   // where the walk stopped, when not complete

    // One more word of that length.
    void Add(uint32_t length) {
        ++words;
        totalLength += length;
        if (minLength == 0 || length < minLength) minLength = length;
        if (length > maxLength) maxLength = length;
    }
    // The words of a walk of the stretch that follows this one's.
    void Merge(const DbSectionSummary& next) {
        words += next.words;
        totalLength += next.totalLength;
        if (next.words == 0) return;
        if (minLength == 0 || next.minLength < minLength) minLength = next.minLength;
        if (next.maxLength > maxLength) maxLength = next.maxLength;
    }
};

struct DbSummary {
    DbSectionSummary common;
    DbSectionSummary lexicon;
    uint64_t blocks = 0;  // 512-byte blocks that the lexicon's entries cover
};

// Walks both sections of a file whose layout DbReadLayout accepted.
DbSummary DbSummarize(DbBytes bytes, const DbLayout& layout);
