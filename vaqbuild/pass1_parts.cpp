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
// by another program is still met, and reported, there alone.  A read with
// anything wrong in it, a too-long line, a too-long word, words out of
// order, no room left in the image or the index, is left untouched to the
// single loop, which takes it and the rest line by line and reports the
// first problem as always; so does the last read, which may end without a
// line end.
//
// It is compiled in each instruction-set build, as lexicon_passes.cpp is
// (pass.h); a build without SSE2 takes pass 1 in the single loop alone.
//
// The words used here, beside those of lexicon_passes.cpp:
// - part: a stretch of one read's lines, cut at line ends and taken on a
//   worker; its room is the stretch of the part area its entries go to.
// - refill point: where the single loop would read again.
#include "vaqbuild/pass.h"

#include <atomic>
#include <cassert>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "vaqbuild/image.h"
#include "vaqbuild/read_digest.h"

#ifdef VAQ_HAVE_SSE2

namespace VAQ_ISA {

namespace {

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
    unsigned char* entries;
    uint64_t* starts;  // bit i set: an entry begins at entries[i]
    PassPart* parts;
    uint32_t maxParts;
    uint32_t partLength;
    TextStream* stream;  // whose buffer the parts are in
    uint32_t count;      // parts of the read; the job's part `count` hashes the read
};

// Two areas, so that the parts of the next read can be taken while the
// index keys of this one are still read from its rooms.
PartArea g_partAreas[2];

// The room of part n: the entries of a part never take more bytes than its
// lines, and the last is written as a block of 32 bytes, so a part starting
// at `from` gets from rounded up to 64, and 128 bytes more for each part
// before it; no two parts then share a word of the start bits.
uint32_t PartBase(uint32_t from, uint32_t n) { return ((from + 63) & ~63u) + 128 * n; }

bool PreparePartArea(PartArea& a, uint32_t threads, uint32_t partLength) {
    if (partLength == 0) partLength = kTextReadLength / (4 * threads);
    if (partLength < 8) partLength = 8;
    if (a.entries && a.starts && a.parts && a.partLength == partLength) return true;
    delete[] a.entries;
    delete[] a.starts;
    delete[] a.parts;
    a = {};
    uint32_t maxParts = (kTextReadLength + kTextLookahead) / partLength + 2;
    uint32_t size = PartBase(kTextReadLength + kTextLookahead, maxParts) + 64;
    a.entries = new (std::nothrow) unsigned char[size];
    a.starts = new (std::nothrow) uint64_t[size / 64 + 1];
    a.parts = new (std::nothrow) PassPart[maxParts];
    a.maxParts = maxParts;
    a.partLength = partLength;
    return a.entries && a.starts && a.parts;
}

// The empty word, as a block: the word before a part's first.
alignas(32) const unsigned char kNoWord[32] = {};

// Takes the lines of one part into its room.  Flattened, so that the scan
// of the lines and the visit of each word are one loop, whose state (the
// word before, the room's cursor) stays in registers.
VAQ_FLATTEN void TakeLinesOfPart(PartArea* a, PassPart& part) {
    unsigned char* out = a->entries + part.base;
    uint64_t* starts = a->starts + part.base / 64;
    std::memset(starts, 0, ((part.to - part.from) / 64 + 1) * sizeof *starts);
    uint32_t o = 0;
    // Every word sorts after the empty one, so the part's first word needs
    // no test of its own; it is read back from the first entry at the end.
    // Each word stays a vector from the fold to its entry; the word before,
    // cleared past its length for the order test, and the bytes above 0x7F
    // of all of them stay vectors too.
    Bytes32 last = Load32(kNoWord);
    HighBytesSeen high = NoHighBytes();
    part.sound = TakeLinesQuietly(a->stream->buffer, part.from, part.to, &part.lines,
                                  [&](Bytes32 word, uint32_t wlen) {
                                      const Bytes32 cleared = ClearPastWord(word, wlen);
                                      if (!ClearedBlockSortsAfter(last, cleared)) return false;
                                      last = cleared;
                                      high = SeeHighBytes(high, cleared);
                                      starts[o >> 6] |= uint64_t{1} << (o & 63);
                                      out[o] = static_cast<unsigned char>(wlen);
                                      Store32(out + o + 1, word);
                                      o += 1 + wlen;
                                      return true;
                                  });
    part.length = o;
    part.extended = AnyHighBytes(high) ? kDbFlagExtendedAnsi : 0;
    part.hasWords = o > 0;
    if (part.hasWords) AcceptWord(&part.first, out + 1, out[0]);
    // The last word's length: its block holds zeros from there on.
    Store32(part.last.bytes, last);
    part.last.length = static_cast<int32_t>(LowestBit(EqualMask(last, 0)));
}

// Takes the lines of one part, or hashes the read, on any thread.
void TakePart(void* context, uint32_t index) {
    PartArea* a = static_cast<PartArea*>(context);
    if (index == a->count) {
        DigestLastRefill(a->stream);
        return;
    }
    PassPart& part = a->parts[index];
    TakeLinesOfPart(a, part);
    PlatSetAndWake(&part.done);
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

// What the commit of a read leaves to do once the next read's parts are on
// the workers: the index keys of the blocks its entries begin, which are
// read from its rooms, and its progress lines.
struct CommittedRead {
    const PartArea* area;
    const KeyEntry* keys;
    uint32_t keyCount;
    uint32_t fromLine, toLine;
};

// Brings the parts of one read into the image and the pass as the single
// loop would have written them, part by part as they are taken, taking parts
// itself while the next is not there yet; point is the refill point.
// Returns false, having left the image as it was and printed nothing, when
// the single loop must take this read instead.  Ends the job either way.
// On success the pass stands as after the read, its line counter too, but
// for its index keys and progress lines, which FinishCommit writes from
// *done.
bool CommitParts(Pass* pass, const PartArea& a, uint32_t point, uint32_t* line, CommittedRead* done) {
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
        // Takes parts itself while there are any; then the part is on a
        // worker, and the building thread sleeps until it is done.
        while (!part.done.load(std::memory_order_acquire))
            if (!PlatTakeOnePart()) PlatSleepUntilSet(&part.done);
        if (!part.sound) {
            sound = false;
        } else if (part.hasWords) {
            sound = SortsAfter(previous, part.first.bytes, static_cast<uint32_t>(part.first.length));
            previous = &part.last;
            lastWithWords = &part;
        }
        if (!sound) break;
        CopyIntoImage(cursor + length, a.entries + part.base, part.length);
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
    pass->indexCount += static_cast<int32_t>(keyCount);
    pass->dicptr = cursor + length;
    pass->position = (pass->position + length) % kDbBlockLength;
    pass->newBlock = newBlock;
    if (lastWithWords) pass->previous = lastWithWords->last;
    pass->extended |= extended;

    *done = {&a, keys, keyCount, *line, *line + lines};
    *line += lines;
    return true;
}

// The index keys, which the room checked by CommitParts holds, and the
// progress line of every hundredth line, as the single loop prints them.
void FinishCommit(Pass* pass, const CommittedRead& c) {
    for (uint32_t k = 0; k < c.keyCount; ++k) {
        const PassPart& part = c.area->parts[c.keys[k].part];
        const unsigned char* entry = c.area->entries + part.base + c.keys[k].offset;
        WriteIndexKey(pass, entry + 1, entry[0]);
    }
    PrintProgressFrom(kLoopDictionaryPass1, c.fromLine, c.toLine);
}

// Cuts the read in the stream's buffer into parts in area a and starts the
// job that takes them and hashes the read.  False, with no job started, when
// the read is the last or cannot be cut: the single loop takes it.
bool StartParts(TextStream* stream, PartArea* a, uint32_t* point) {
    if (stream->atEnd || !FindRefillPoint(stream, point) || !CutParts(a, stream->buffer, *point, &a->count))
        return false;
    a->stream = stream;
    PlatStartJob(TakePart, a, a->count + 1);
    return true;
}

}  // namespace

VAQ_FLATTEN uint32_t RunPass1InParts(TextStream* stream, Pass* pass, const LexiconSettings& settings) {
    g_pass1ReadsInParts = 0;
    if (!settings.pass1InParts || g_db.size < settings.pass1InPartsFrom) return 0;
    unsigned char* spare = ReadAheadBuffer();
    uint32_t workers = PlatStartWorkers(settings.pass1Workers);
    if (!spare || !PreparePartArea(g_partAreas[0], workers + 1, settings.pass1PartLength) ||
        !PreparePartArea(g_partAreas[1], workers + 1, settings.pass1PartLength)) {
        PlatStopWorkers();
        return 0;
    }
    uint32_t line = 0;
    // The digest of each read is made on a worker while the lines are taken,
    // and the next read is made meanwhile: it reads what the single loop
    // reads next, and should this read go to the single loop, its refill
    // takes it.
    stream->deferHash = true;
    stream->ahead = spare;
    g_line.lineCounter = line;
    MarkRefill(*pass, stream, line);
    RefillStream(stream);
    PartArea* a = &g_partAreas[0];
    uint32_t point = 0;
    bool started = StartParts(stream, a, &point);
    while (started) {
        ReadAhead(stream, point);
        CommittedRead done;
        if (!CommitParts(pass, *a, point, &line, &done)) break;
        stream->pos = point;
        ++g_pass1ReadsInParts;
        MarkRefill(*pass, stream, line);
        // The next read's parts go to the workers before this read's keys
        // and progress lines are written, so that the workers do not wait
        // for them.  A next read that failed is reported by its refill
        // after those, as the single loop reports it.
        const bool failed = stream->aheadFill.failed;
        started = false;
        if (!failed) {
            RefillStream(stream);
            a = a == &g_partAreas[0] ? &g_partAreas[1] : &g_partAreas[0];
            started = StartParts(stream, a, &point);
        }
        FinishCommit(pass, done);
        if (failed) RefillStream(stream);
    }
    if (!started) DigestLastRefill(stream);
    stream->deferHash = false;
    PlatStopWorkers();
    g_line.lineCounter = line;
    return line;
}

}  // namespace VAQ_ISA

#endif
