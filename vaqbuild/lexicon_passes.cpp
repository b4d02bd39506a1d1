// The two passes over the dictionary (lexicon.h tells their design).  This
// file is compiled twice: as it is, and with VAQ_AVX2 for 32-byte registers;
// byte_scan.h puts each build's code in its own namespace, so that the two
// never share an inline function.
//
// The words used here:
// - read: one fill of the stream's buffer from the file (a refill); a read
//   made ahead is the next one, made into a second buffer while the lines
//   of this one are taken.
// - refill mark: what pass 1 knew right before a refill (where its parsing
//   stood, the digest of the read); the journal is the table of them, which
//   pass 2 verifies its own reads against.
// - part: a stretch of one read's lines, cut at line ends and taken on a
//   worker; its room is the stretch of the part area its entries go to.
// - the single loop: the line-by-line pass that reports every problem;
//   whatever a part cannot take for sure goes to it.
// - position: the offset of the lexicon cursor in its 512-byte block.
#include "vaqbuild/lexicon_passes.h"

#include <atomic>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "vaqbuild/run_end.h"
#include "vaqbuild/image.h"
#include "vaqbuild/word_order.h"
#include "vaqbuild/file_names.h"
#include "vaqbuild/read_digest.h"


namespace VAQ_ISA {

namespace {

// A pass is one loop over millions of lines: everything it calls is worth
// having inline, where its state stays in registers.
#if defined(__GNUC__) || defined(__clang__)
#define VAQ_FLATTEN __attribute__((flatten))
#else
#define VAQ_FLATTEN
#endif

// The state of one dictionary pass.  It is kept in locals while the pass
// runs, so that the writes into the image, which may alias anything, do not
// force it back and forth through memory; it goes back to g_db at the end.
struct Pass {
    unsigned char* dicptr;   // lexicon cursor
    unsigned char* indptr;   // index cursor, pass 1 only
    uint32_t position;       // lexicon bytes written since the last block boundary
    bool newBlock;           // the next entry is the first to begin in a new block
    int32_t indexCount;
    PreviousWord previous;
    // Pass 2 only: the pass-1 entry at the same lexicon offset, the end of
    // the pass-1 entries, the line of the first word that differs (0 while
    // none does), and the entry written last.
    const unsigned char* earlier;
    const unsigned char* earlierEnd;
    uint32_t firstDifferentLine;
    const unsigned char* lastEntry;
    // The end of the image and the header, here so that they stay in
    // registers too.
    const unsigned char* imageEnd;
    DbHeader* header;
    // Pass 1 only: how far the index may reach (see IndexLimit), and the
    // Extended_ANSI_Guessing flag of the words so far, only noted for pass 2:
    // the header's flag is set by pass 2 (and the common words) alone.
    const unsigned char* indexEnd;
    uint32_t extended;
};

Pass StartPass(unsigned char* dicptr) {
    ResetPreviousWord();
    return {dicptr, g_db.indptr, 0, true, 0, g_previousWord, nullptr, nullptr, 0, nullptr,
            g_db.lpDbMapBase + g_db.size, g_db.headerptr, nullptr, 0};
}

// The index of pass 1 lies in its reserve, ahead of the pass-1 lexicon.  Its
// end, on the next block boundary, is where pass 2 writes the final lexicon,
// which must start at least one entry's 32-byte write before the pass-1
// entries, so that pass 2 never overwrites an entry it has still to compare.
// The reserve leaves that room for any dictionary of the measured size; only
// one that has grown since can fill it.
const unsigned char* IndexLimit(const unsigned char* pass1Lexicon) {
    return pass1Lexicon - kDbBlockLength - (kDbMaxWordLength + 1);
}

[[noreturn]] void ReportIndexFull() {
    PrintError("File %s has grown since it was measured: the block index reserve of %u bytes "
               "has no room for it.\n",
               kDictionaryName, g_db.indexReserve);
    WaitAndExit();
}

// Pass 2 must write the very entries of pass 1: the index was made from
// those.  A dictionary changed between the passes may keep the lexicon's
// length and its number of blocks and yet hold other words, so each entry is
// compared with the pass-1 entry at the same lexicon offset.  The pass-1
// entries lie ahead of the final lexicon by the index reserve less the
// index, so pass 2 never writes over one it has still to compare.
inline bool DiffersFromPass1(Pass* pass, const unsigned char* word, uint32_t wlen) {
    const unsigned char* old = pass->earlier;
    if (static_cast<size_t>(pass->earlierEnd - old) < 1 + wlen) return true;
    pass->earlier = old + 1 + wlen;
#ifdef VAQ_HAVE_SSE2
    if (pass->imageEnd - old > kDbMaxWordLength + 1)
        return (old[0] != wlen) | ((DiffMask(Load32(old + 1), Load32(word)) & ((1u << wlen) - 1)) != 0);
#endif
    return old[0] != wlen || std::memcmp(old + 1, word, wlen) != 0;
}

// The order check of pass 2.  While every word so far equals the pass-1
// entry at its place, the words are the ones pass 1 found in order, and the
// check cannot fail; from the first word that differs on, each word is
// checked, the first against the entry written before it.
inline void CheckPass2Order(Pass* pass, const unsigned char* word, uint32_t wlen, uint32_t line) {
    if (pass->firstDifferentLine == 0) {
        // The final lexicon's cursor stays a 32-byte write behind the pass-1
        // entry still to compare (IndexLimit).
        assert(pass->dicptr + kDbMaxWordLength <= pass->earlier);
        if (!DiffersFromPass1(pass, word, wlen)) return;
        pass->firstDifferentLine = line;
        if (pass->lastEntry) {
            uint32_t length = pass->lastEntry[0];
            std::memcpy(pass->previous.bytes, pass->lastEntry + 1, length);
            pass->previous.length = static_cast<int32_t>(length);
        }
    }
    CheckWordOrder(&pass->previous, word, wlen, line);
}

// Writes the entry of the word at the lexicon cursor and steps the block
// position over its bytes.  An entry is at most 32 bytes, so it crosses at
// most one block boundary.  Ends the run when the entry would pass the end
// of the image; the index cursor stays behind the lexicon cursor, so this
// check covers the index key of the word too.
inline void WriteEntry(Pass* pass, const unsigned char* word, uint32_t wlen) {
    unsigned char* p = pass->dicptr;
    if (pass->imageEnd - p > 2 * kDbMaxWordLength) {
        // The word as one block of 32 bytes: what lies past the entry is
        // written over by the next entry or the closing byte, or lies past
        // the end of the finished file.
        std::memcpy(p + 1, word, kDbMaxWordLength + 1);
    } else {
        EnsureImageRoom(p, 1 + wlen, kDictionaryName);
        std::memcpy(p + 1, word, wlen);
    }
    p[0] = static_cast<unsigned char>(wlen);
    pass->dicptr = p + 1 + wlen;
    assert(pass->dicptr <= pass->imageEnd);
    pass->position += 1 + wlen;
    if (pass->position >= kDbBlockLength) {
        pass->position -= kDbBlockLength;
        pass->newBlock = true;
    }
}

// The index key of a word: its first six bytes, blank-padded.
void WriteIndexKey(Pass* pass, const unsigned char* word, uint32_t wlen) {
    unsigned char* key = pass->indptr;
    if (pass->indexEnd - key < static_cast<ptrdiff_t>(kDbIndexKeyLength)) ReportIndexFull();
    DbMakeIndexKey(word, wlen, key);
    pass->indptr += kDbIndexKeyLength;
    assert(pass->indptr <= pass->indexEnd);
}

void EndPass(Pass* pass) {
    EnsureImageRoom(pass->dicptr, 1, kDictionaryName);
    *pass->dicptr++ = 0;
    g_db.dicptr = pass->dicptr;
    g_db.indptr = pass->indptr;
    g_previousWord = pass->previous;
}

// How many bytes past the lexicon cursor the write of the last entry, of
// lastLength bytes of word, left: WriteEntry writes the word as one block of
// 32 bytes, except near the end of the image.
uint32_t WrittenPastCursor(const unsigned char* cursor, uint32_t lastLength, const unsigned char* imageEnd) {
    if (lastLength == 0) return 0;
    const unsigned char* last = cursor - 1 - lastLength;
    if (imageEnd - last <= 2 * kDbMaxWordLength) return 0;
    return kDbMaxWordLength + 1 - lastLength;
}

// Notes the state of pass 1 right before a refill, and the digest of the
// refill before it.
void MarkRefill(const Pass& pass, const TextStream* stream, uint32_t line) {
    RefillJournal& j = g_refillJournal;
    if (j.count > 0 && j.count <= j.limit) j.marks[j.count - 1].digest = stream->lastDigest;
    if (j.count < j.limit) {
        RefillMark& m = j.marks[j.count];
        m.line = line;
        m.lexiconLength = static_cast<uint32_t>(pass.dicptr - g_db.dicbase);
        m.indexCount = pass.indexCount;
        m.position = static_cast<uint16_t>(pass.position);
        m.kept = static_cast<uint8_t>(stream->end - stream->pos);
        m.newBlock = pass.newBlock;
        m.lastLength = static_cast<uint8_t>(pass.previous.length);
        m.extended = static_cast<uint8_t>(pass.extended);
        m.tailLength = static_cast<uint8_t>(WrittenPastCursor(pass.dicptr, m.lastLength, pass.imageEnd));
        std::memcpy(m.tail, pass.dicptr, m.tailLength);
    }
    ++j.count;
}

#ifdef VAQ_HAVE_SSE2
// Pass 1 in parts.  The building thread makes every read, as the single
// loop makes it, and cuts the lines up to the refill point, where the
// single loop would read again, into parts at line starts.  The parts are
// taken on the workers, each into a room of its own in the part area, never
// into the image and never printing, while the building thread makes the
// next read into the stream's other buffer.  Then it takes the parts in
// order as they are done, taking parts itself while it waits: checks each
// against the words before it and copies its entries into the image; at the
// end of the read it writes the index keys of the blocks they begin, steps
// the block position and prints the progress lines, which leaves the image,
// the pass and the console as the single loop leaves them at its refill.
// Only the building thread ever touches the image, so a database file cut
// by another program is still met, and reported, there alone.  A read with anything wrong in
// it, a too-long line, a too-long word, words out of order, no room left in
// the image or the index, is left untouched to the single loop, which takes
// it and the rest line by line and reports the first problem as always; so
// does the last read, which may end without a line end.

// One part of a read: the lines of buffer[from, to), and what taking them
// gave.
struct alignas(64) PassPart {
    uint32_t from, to;
    uint32_t base;     // where its entries go in the part area, a multiple of 64
    uint32_t length;   // bytes of entries written
    uint32_t lines;
    uint32_t extended;
    bool sound;        // taken without a problem
    bool hasWords;
    PreviousWord first, last;
    std::atomic<bool> done;  // all of the above is there
};

struct PartArea {
    unsigned char* spare;  // the buffer the stream reads ahead into
    unsigned char* entries;
    uint64_t* starts;  // bit i set: an entry begins at entries[i]
    PassPart* parts;
    uint32_t maxParts;
    uint32_t partLength;
    TextStream* stream;  // whose buffer the parts are in
    uint32_t count;      // parts of the read; the job's part `count` hashes the read
};

PartArea g_partArea;

// The room of part n: the entries of a part never take more bytes than its
// lines, and the last is written as a block of 32 bytes, so a part starting
// at `from` gets from rounded up to 64, and 128 bytes more for each part
// before it; no two parts then share a word of the start bits.
uint32_t PartBase(uint32_t from, uint32_t n) { return ((from + 63) & ~63u) + 128 * n; }

bool PreparePartArea(uint32_t threads, uint32_t partLength) {
    PartArea& a = g_partArea;
    if (partLength == 0) partLength = kTextReadLength / (4 * threads);
    if (partLength < 8) partLength = 8;
    if (a.spare && a.entries && a.starts && a.parts && a.partLength == partLength) return true;
    unsigned char* spare = a.spare ? a.spare : new (std::nothrow) unsigned char[kTextBufferLength]();
    delete[] a.entries;
    delete[] a.starts;
    delete[] a.parts;
    a = {};
    a.spare = spare;
    uint32_t maxParts = (kTextReadLength + kTextLookahead) / partLength + 2;
    uint32_t size = PartBase(kTextReadLength + kTextLookahead, maxParts) + 64;
    a.entries = new (std::nothrow) unsigned char[size];
    a.starts = new (std::nothrow) uint64_t[size / 64 + 1];
    a.parts = new (std::nothrow) PassPart[maxParts];
    a.maxParts = maxParts;
    a.partLength = partLength;
    return a.spare && a.entries && a.starts && a.parts;
}

// Takes the lines of one part, or hashes the read, on any thread.
void TakePart(void* context, uint32_t index) {
    PartArea* a = static_cast<PartArea*>(context);
    if (index == a->count) {
        DigestLastRefill(a->stream);
        return;
    }
    PassPart& part = a->parts[index];
    unsigned char* out = a->entries + part.base;
    uint64_t* starts = a->starts + part.base / 64;
    std::memset(starts, 0, ((part.to - part.from) / 64 + 1) * sizeof *starts);
    uint32_t o = 0;
    uint32_t extended = 0;
    bool hasWords = false;
    PreviousWord last;
    part.sound = TakeLinesQuietly(a->stream->buffer, part.from, part.to, &part.lines,
                                  [&](const unsigned char* word, uint32_t wlen) {
                                      if (!hasWords) {
                                          AcceptWord(&part.first, word, wlen);
                                          hasWords = true;
                                      } else if (!SortsAfter(&last, word, wlen)) {
                                          return false;
                                      }
                                      AcceptWord(&last, word, wlen);
                                      extended |= ExtendedAnsiFlag(word, wlen);
                                      starts[o >> 6] |= uint64_t{1} << (o & 63);
                                      out[o] = static_cast<unsigned char>(wlen);
                                      std::memcpy(out + o + 1, word, kDbMaxWordLength + 1);
                                      o += 1 + wlen;
                                      return true;
                                  });
    part.length = o;
    part.extended = extended;
    part.hasWords = hasWords;
    part.last = last;
    part.done.store(true, std::memory_order_release);
}

// Where the single loop reads again: at the first line start from which
// fewer bytes than a line and the byte after it are left, right after the
// first LF among the last 81 bytes.  False when there is no LF there: a line
// too long runs into the end of the read.
bool FindRefillPoint(const TextStream* s, uint32_t* point) {
    const unsigned char* from = s->buffer + s->end - kTextLookahead;
    const void* lf = std::memchr(from, '\n', kTextLookahead);
    if (!lf) return false;
    *point = static_cast<uint32_t>(static_cast<const unsigned char*>(lf) - s->buffer) + 1;
    return true;
}

// Cuts buffer[0, point) into parts of about the part length, each ending
// right after a LF.  False when no LF comes within a line's length of a cut.
bool CutParts(PartArea* a, const unsigned char* buffer, uint32_t point, uint32_t* count) {
    uint32_t n = 0;
    for (uint32_t from = 0; from < point; ++n) {
        if (n == a->maxParts) return false;
        uint32_t to = point;
        if (point - from > a->partLength) {
            uint32_t at = from + a->partLength - 1;
            uint32_t span = point - at < kTextLookahead ? point - at : kTextLookahead;
            const void* lf = std::memchr(buffer + at, '\n', span);
            if (!lf) return false;
            to = static_cast<uint32_t>(static_cast<const unsigned char*>(lf) - buffer) + 1;
        }
        PassPart& part = a->parts[n];
        part.from = from;
        part.to = to;
        part.base = PartBase(from, n);
        part.done.store(false, std::memory_order_relaxed);
        from = to;
    }
    *count = n;
    return true;
}

// The offset within part of its first entry that begins at or after
// offset, or the part's length when none does.
uint32_t NextEntryStart(const PartArea& a, const PassPart& part, uint32_t offset) {
    uint32_t bit = part.base + offset;
    const uint32_t endBit = part.base + part.length;
    uint32_t w = bit / 64;
    uint64_t word = a.starts[w] & (~uint64_t{0} << (bit % 64));
    while (word == 0) {
        if (++w * 64 >= endBit) return part.length;
        word = a.starts[w];
    }
    uint32_t found = w * 64 + LowestBit64(word);
    return found < endBit ? found - part.base : part.length;
}

struct KeyEntry {
    uint32_t part, offset;
};

// Brings the parts of one read into the image and the pass as the single
// loop would have written them, part by part as they are taken, taking parts
// itself while the next is not there yet; point is the refill point.
// Returns false, having left the image as it was and printed nothing, when
// the single loop must take this read instead.  Ends the job either way.
bool CommitParts(Pass* pass, PartArea& a, uint32_t point, uint32_t* line) {
    unsigned char* cursor = pass->dicptr;
    // Every entry with room for its block of 32 bytes, as WriteEntry writes
    // all but the last few entries an image can hold; the entries never take
    // more bytes than their lines.
    if (pass->imageEnd - cursor <= static_cast<ptrdiff_t>(point) + 2 * kDbMaxWordLength) {
        PlatFinishJob();
        return false;
    }
    // What lies at the cursor: the bytes the last entry's block left past
    // it, then zeros; put back if the read goes to the single loop.
    unsigned char before[kDbMaxWordLength + 1];
    std::memcpy(before, cursor, sizeof before);
    const PreviousWord* previous = &pass->previous;
    const PassPart* lastWithWords = nullptr;
    uint32_t length = 0, lines = 0, extended = 0;
    bool sound = true;
    for (uint32_t i = 0; i < a.count && sound; ++i) {
        const PassPart& part = a.parts[i];
        while (!part.done.load(std::memory_order_acquire))
            if (!PlatTakeOnePart()) _mm_pause();
        if (!part.sound) {
            sound = false;
        } else if (part.hasWords) {
            sound = SortsAfter(previous, part.first.bytes, static_cast<uint32_t>(part.first.length));
            previous = &part.last;
            lastWithWords = &part;
        }
        if (!sound) break;
        std::memcpy(cursor + length, a.entries + part.base, part.length);
        length += part.length;
        lines += part.lines;
        extended |= part.extended;
    }
    PlatFinishJob();
    // The parts' entries never take more bytes than the lines they came
    // from, which the room checked above holds.
    assert(length <= point);

    // The index keys: the first entry of the pass if the block is new, then
    // the first entry that begins at or after each block boundary.
    static KeyEntry keys[kTextReadLength / kDbBlockLength + 8];
    uint32_t keyCount = 0;
    bool newBlock = pass->newBlock;
    if (sound && lastWithWords) {
        const uint32_t lastStart = length - 1 - static_cast<uint32_t>(lastWithWords->last.length);
        bool atFirst = newBlock;
        uint32_t place = atFirst ? 0 : kDbBlockLength - pass->position;
        uint32_t part = 0, partOffset = 0;
        while (place <= lastStart) {
            while (partOffset + a.parts[part].length <= place) partOffset += a.parts[part++].length;
            uint32_t at = NextEntryStart(a, a.parts[part], place - partOffset);
            uint32_t keyPart = part;
            if (at == a.parts[part].length) {
                // The part's last entry holds the boundary: the key is the
                // first entry of the next part with words.
                do ++keyPart; while (a.parts[keyPart].length == 0);
                at = 0;
            }
            assert(keyCount < sizeof keys / sizeof keys[0]);
            keys[keyCount++] = {keyPart, at};
            place = atFirst ? kDbBlockLength - pass->position : place + kDbBlockLength;
            atFirst = false;
        }
        // A boundary the last entry's bytes reach: the next entry begins a
        // block.
        newBlock = place <= length;
    }
    if (!sound || pass->indexEnd - pass->indptr < static_cast<ptrdiff_t>(keyCount * kDbIndexKeyLength)) {
        std::memset(cursor, 0, length > sizeof before ? length : sizeof before);
        std::memcpy(cursor, before, sizeof before);
        return false;
    }

    // All sound: what the last entry's block of 32 bytes leaves past the
    // cursor, then the keys.
    if (lastWithWords)
        std::memcpy(cursor + length, a.entries + lastWithWords->base + lastWithWords->length,
                    kDbMaxWordLength + 1 - static_cast<uint32_t>(lastWithWords->last.length));
    for (uint32_t k = 0; k < keyCount; ++k) {
        const unsigned char* entry = a.entries + a.parts[keys[k].part].base + keys[k].offset;
        WriteIndexKey(pass, entry + 1, entry[0]);
    }
    pass->indexCount += static_cast<int32_t>(keyCount);
    pass->dicptr = cursor + length;
    pass->position = (pass->position + length) % kDbBlockLength;
    pass->newBlock = newBlock;
    if (lastWithWords) pass->previous = lastWithWords->last;
    pass->extended |= extended;

    // The progress line of every hundredth line, as the single loop prints
    // them.
    uint64_t first = *line, last = first + lines;
    for (uint64_t n = (first / 100 + 1) * 100; n <= last; n += 100) {
        g_line.lineCounter = static_cast<uint32_t>(n);
        PrintProgress(kLoopDictionaryPass1);
    }
    *line = static_cast<uint32_t>(last);
    g_line.lineCounter = *line;
    return true;
}

// Takes the reads of pass 1 in parts while they are whole and sound.
// Returns the line counter where it stops: at the start, when it made no
// read, or right after a refill that the single loop takes on from.
uint32_t RunPass1InParts(TextStream* stream, Pass* pass, const LexiconSettings& settings) {
    g_pass1ReadsInParts = 0;
    if (!settings.pass1InParts || g_db.size < settings.pass1InPartsFrom) return 0;
    uint32_t workers = PlatStartWorkers(settings.pass1Workers);
    if (!PreparePartArea(workers + 1, settings.pass1PartLength)) {
        PlatStopWorkers();
        return 0;
    }
    PartArea& a = g_partArea;
    a.stream = stream;
    uint32_t line = 0;
    // The digest of each read is made on a worker while the lines are taken,
    // and the next read is made meanwhile: it reads what the single loop
    // reads next, and should this read go to the single loop, its refill
    // takes it.
    stream->deferHash = true;
    stream->ahead = a.spare;
    g_line.lineCounter = line;
    MarkRefill(*pass, stream, line);
    RefillStream(stream);
    for (;;) {
        uint32_t point = 0;
        if (stream->atEnd || !FindRefillPoint(stream, &point) || !CutParts(&a, stream->buffer, point, &a.count)) {
            DigestLastRefill(stream);
            break;
        }
        PlatStartJob(TakePart, &a, a.count + 1);
        ReadAhead(stream, point);
        if (!CommitParts(pass, a, point, &line)) break;
        stream->pos = point;
        ++g_pass1ReadsInParts;
        MarkRefill(*pass, stream, line);
        RefillStream(stream);
    }
    stream->deferHash = false;
    PlatStopWorkers();
    g_line.lineCounter = line;
    return line;
}
#endif

VAQ_FLATTEN void RunPass1(TextStream* stream, const LexiconSettings& settings) {
    g_db.dicbase = g_db.indptr + g_db.indexReserve;
    Pass pass = StartPass(g_db.dicbase);
    pass.indexEnd = IndexLimit(g_db.dicbase);
    g_refillJournal.count = 0;
    g_refillJournal.limit = settings.refillMarkLimit < kRefillMarkCapacity ? settings.refillMarkLimit : kRefillMarkCapacity;
    stream->hashReads = true;
    uint32_t line = 0;
#ifdef VAQ_HAVE_SSE2
    line = RunPass1InParts(stream, &pass, settings);
    // How the reads were taken is not to be seen in the output.
    char note[64];
    std::snprintf(note, sizeof note, "pass 1 took %u reads in parts\n", g_pass1ReadsInParts);
    PlatFaultLog(note);
#endif
    ReadWordsFrom(
        stream, kLoopDictionaryPass1, line,
        [&pass](const unsigned char* word, uint32_t wlen, uint32_t line) {
            CheckWordOrder(&pass.previous, word, wlen, line);
            if (pass.newBlock) {
                WriteIndexKey(&pass, word, wlen);
                pass.newBlock = false;
                ++pass.indexCount;
            }
            pass.extended |= ExtendedAnsiFlag(word, wlen);
            WriteEntry(&pass, word, wlen);
        },
        [&pass, stream](uint32_t line) { MarkRefill(pass, stream, line); });
    RefillJournal& j = g_refillJournal;
    if (j.count > 0 && j.count <= j.limit) j.marks[j.count - 1].digest = stream->lastDigest;
    j.extended = pass.extended;
    j.lastLength = static_cast<uint32_t>(pass.previous.length);
    EndPass(&pass);
    std::printf("1st pass. Line=%u\n", g_line.lineCounter);
    g_db.headerptr->lexlen = static_cast<uint32_t>(g_db.dicptr - g_db.dicbase);
    g_db.headerptr->nidxwds = static_cast<uint32_t>(pass.indexCount);
}

void WriteAlignment() {
    g_db.dicptr = g_db.indptr;
    uint32_t offset = static_cast<uint32_t>(g_db.dicptr - g_db.lpDbMapBase);
    uint32_t padding = kDbBlockLength - offset % kDbBlockLength;
    EnsureImageRoom(g_db.dicptr, padding, kDictionaryName);
    std::memset(g_db.dicptr, 0, padding);
    g_db.dicptr += padding;
    g_db.dicbase = g_db.dicptr;
    g_db.headerptr->lexofst = static_cast<uint32_t>(g_db.dicptr - g_db.lpDbMapBase);
}

// Runs pass 2 in full, parsing every line, against the pass-1 entries up to
// earlierEnd (their closing byte), from the state in pass and the line
// counter line: the start of the pass, or a refill where pass 2 stopped
// reading the bytes of pass 1.  Returns the index count of pass 2 and the
// line of its first word that differs from pass 1 (0 when none does).
VAQ_FLATTEN int32_t RunFullPass2(TextStream* stream, Pass pass, uint32_t line, uint32_t* firstDifferentLine) {
    ReadWordsFrom(
        stream, kLoopDictionaryPass2, line,
        [&pass](const unsigned char* word, uint32_t wlen, uint32_t lineCounter) {
            CheckPass2Order(&pass, word, wlen, lineCounter);
            if (pass.newBlock) {
                pass.newBlock = false;
                ++pass.indexCount;
            }
            MarkExtendedAnsi(pass.header, word, wlen);
            pass.lastEntry = pass.dicptr;
            WriteEntry(&pass, word, wlen);
        },
        [](uint32_t) {});
    EndPass(&pass);
    std::printf("2nd pass. Line=%u\n", g_line.lineCounter);
    *firstDifferentLine = pass.firstDifferentLine;
    return pass.indexCount;
}

// Pass 2.  Its job is to see that the dictionary has not changed since pass
// 1 and to put the lexicon behind the index; pass 1 has already parsed,
// checked and laid out these very bytes.  So pass 2 repeats the reads of
// pass 1, call for call and size for size, hashes each refill and counts the
// lines for its progress lines; while every refill matches the digest pass 1
// noted for it, it takes no word, and at the end it moves the pass-1 lexicon
// into its final place.  The first refill that differs makes pass 2 parse
// from there on, from the state pass 1 noted right before that refill,
// exactly as a pass 2 that had parsed every line would have stood there: its
// reports, line numbers and progress lines are that pass's.  RunFullPass2 is
// that parsing, the one path for a dictionary that changed between the
// passes; it also serves the whole pass when pass 1 made more refills than
// it could note.
//
// Returns the index count of pass 2, as RunFullPass2 does.
int32_t RunPass2(TextStream* stream, const unsigned char* pass1Entries, const unsigned char* pass1End,
                 bool verifying, uint32_t* firstDifferentLine) {
    unsigned char* lexicon = g_db.dicptr;
    const RefillJournal& j = g_refillJournal;
    Pass pass = StartPass(lexicon);
    pass.earlier = pass1Entries;
    pass.earlierEnd = pass1End;
    if (!verifying || j.count > j.limit)
        return RunFullPass2(stream, pass, 0, firstDifferentLine);

    stream->hashReads = true;
    uint32_t line = 0;
    uint32_t moved = 0;  // lexicon bytes in their final place
    // The digests made here, by this build's XXH3.
    stream->deferHash = true;
    for (uint32_t k = 0; k < j.count; ++k) {
        const RefillMark& m = j.marks[k];
        // The lines pass 1 had taken when it made this refill.
        line = CountLines(stream, stream->end - m.kept, kLoopDictionaryPass2, line);
        // Before the refill, the image is made to hold what a pass 2 that
        // parses holds at this point, so that a failed read leaves the file
        // that pass leaves: the lexicon so far in its place (a forward move,
        // in order, of the regions that overlap), the bytes the write of the
        // last entry left past it, the flag of the words so far.  The moves
        // add up to the one move of the whole lexicon.
        std::memmove(lexicon + moved, pass1Entries + moved, m.lexiconLength - moved);
        moved = m.lexiconLength;
        std::memcpy(lexicon + moved, m.tail, m.tailLength);
        g_db.headerptr->flags |= m.extended;
        RefillStream(stream);
        DigestLastRefill(stream);
        if (stream->lastDigest == m.digest) continue;
        stream->deferHash = false;
        // Whether pass 2 verified the reads is not to be seen in the output.
        char note[64];
        std::snprintf(note, sizeof note, "pass 2 parses from read %u of %u\n", k + 1, j.count);
        PlatFaultLog(note);

        // Pass 2 reads other bytes from here on: the parsing takes up where
        // pass 1 stood.
        pass.dicptr = lexicon + m.lexiconLength;
        pass.earlier = pass1Entries + m.lexiconLength;
        pass.position = m.position;
        pass.newBlock = m.newBlock;
        pass.indexCount = m.indexCount;
        pass.lastEntry = m.lexiconLength > 0 ? pass.dicptr - 1 - m.lastLength : nullptr;
        return RunFullPass2(stream, pass, m.line, firstDifferentLine);
    }
    // Every refill read what pass 1 read: the rest of the lines, the last
    // one perhaps without a line end, and the rest of the lexicon moved, its
    // closing byte with it.
    stream->deferHash = false;
    char note[64];
    std::snprintf(note, sizeof note, "pass 2 verified %u reads\n", j.count);
    PlatFaultLog(note);
    line = CountLines(stream, stream->end, kLoopDictionaryPass2, line);
    if (stream->end > 0 && stream->buffer[stream->end - 1] != '\n') {
        g_line.lineCounter = ++line;
        if (line % 100 == 0) PrintProgress(kLoopDictionaryPass2);
    }
    uint32_t length = static_cast<uint32_t>(pass1End + 1 - pass1Entries);
    // The write of the last entry reached past the closing byte; pass 1 wrote
    // the same block of the same word behind its own last entry, and the move
    // takes it along.  The finish cuts it off, but a failed finish leaves it.
    uint32_t tail = WrittenPastCursor(pass1End, j.lastLength, pass.imageEnd);
    uint32_t end = length - 1 + (tail > 1 ? tail : 1);
    std::memmove(lexicon + moved, pass1Entries + moved, end - moved);
    g_db.dicptr = lexicon + length;
    g_db.headerptr->flags |= j.extended;
    std::printf("2nd pass. Line=%u\n", line);
    *firstDifferentLine = 0;
    return static_cast<int32_t>(g_db.headerptr->nidxwds);
}

}  // namespace

void BuildLexiconPasses(TextStream* stream, const LexiconSettings& settings) {
    RunPass1(stream, settings);
    const unsigned char* pass1Entries = g_db.dicbase;
    const unsigned char* pass1End = g_db.dicptr - 1;
    CloseTextStream(stream);
    OpenTextStream(stream, kDictionaryName, "Error reopening main lexical file %s.\n");
    WriteAlignment();
    uint32_t firstDifferentLine = 0;
    int32_t nidxwd = RunPass2(stream, pass1Entries, pass1End, settings.verifyingPass2, &firstDifferentLine);
    CloseTextStream(stream);

    const DbHeader* h = g_db.headerptr;
    int32_t length = static_cast<int32_t>(g_db.dicptr - g_db.dicbase);
    if (h->lexlen != static_cast<uint32_t>(length)) {
        PrintError("Error: 2nd pass lexlen didn't match first pass.\n"
                   "headerptr->lexlen=%#x, (int32)(dicptr - dicbase)=%#x\n",
                   h->lexlen, static_cast<unsigned>(length));
        WaitAndExit();
    }
    if (h->nidxwds != static_cast<uint32_t>(nidxwd)) {
        PrintError("Error: 2nd pass nidxwds didn't match first pass.\n"
                   "headerptr->nidxwds=%u, nidxwd=%u\n",
                   h->nidxwds, static_cast<unsigned>(nidxwd));
        WaitAndExit();
    }
    if (firstDifferentLine != 0) {
        PrintError("Error: 2nd pass words didn't match first pass.\n"
                   "First different word at line %u of file %s\n",
                   firstDifferentLine, kDictionaryName);
        WaitAndExit();
    }
}

}  // namespace VAQ_ISA
