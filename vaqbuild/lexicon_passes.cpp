// The two passes over the dictionary (lexicon.h tells their design); pass 1
// in parts is in pass1_parts.cpp.  This file is compiled twice: as it is,
// and with VAQ_AVX2 for 32-byte registers; byte_scan.h puts each build's
// code in its own namespace, so that the two never share an inline function.
//
// The words used here:
// - read: one fill of the stream's buffer from the file (a refill); a read
//   made ahead is the next one, made into a second buffer while the lines
//   of this one are taken.
// - refill mark: what pass 1 knew right before a refill (where its parsing
//   stood, the digest of the read); the journal is the table of them, which
//   pass 2 verifies its own reads against.
// - the single loop: the line-by-line pass that reports every problem;
//   whatever pass 1 in parts cannot take for sure goes to it.
// - position: the offset of the lexicon cursor in its 512-byte block.
#include "vaqbuild/lexicon_passes.h"
#include "vaqbuild/pass.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "vaqbuild/run_end.h"
#include "vaqbuild/image.h"
#include "vaqbuild/word_order.h"
#include "vaqbuild/file_names.h"
#include "vaqbuild/read_digest.h"

namespace VAQ_ISA {

[[noreturn]] static void ReportIndexFull() {
    PrintError("File %s has grown since it was measured: the block index reserve of %u bytes "
               "has no room for it.\n",
               kDictionaryName, g_db.indexReserve);
    WaitAndExit();
}

void WriteIndexKey(Pass* pass, const unsigned char* word, uint32_t wlen) {
    unsigned char* key = pass->indptr;
    if (pass->indexEnd - key < static_cast<ptrdiff_t>(kDbIndexKeyLength)) ReportIndexFull();
    DbMakeIndexKey(word, wlen, key);
    pass->indptr += kDbIndexKeyLength;
    assert(pass->indptr <= pass->indexEnd);
}

// How many bytes past the lexicon cursor the write of the last entry, of
// lastLength bytes of word, left: WriteEntry writes the word as one block of
// 32 bytes, except near the end of the image.
static uint32_t WrittenPastCursor(const unsigned char* cursor, uint32_t lastLength, const unsigned char* imageEnd) {
    if (lastLength == 0) return 0;
    const unsigned char* last = cursor - 1 - lastLength;
    if (imageEnd - last <= 2 * kDbMaxWordLength) return 0;
    return kDbMaxWordLength + 1 - lastLength;
}

unsigned char* ReadAheadBuffer() {
    static unsigned char* buffer = new (std::nothrow) unsigned char[kTextBufferLength]();
    return buffer;
}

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

namespace {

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

void EndPass(Pass* pass) {
    EnsureImageRoom(pass->dicptr, 1, kDictionaryName);
    *pass->dicptr++ = 0;
    g_db.dicptr = pass->dicptr;
    g_db.indptr = pass->indptr;
    g_previousWord = pass->previous;
}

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

// A large dictionary's refills are made ahead on a worker, one after the
// other, each hashed and held against the digest pass 1 noted for it, while
// the building thread moves the lexicon up to each refill found alike: the
// same reads of the same sizes in the same order as ever.  The worker makes
// no read after one that failed or differs, so it never reads what a pass 2
// that parses from there would read otherwise; a failed read it leaves
// pending, for the building thread to report when it takes that refill,
// after the move, as it always did.  Nothing waits for the building thread
// between two reads.  The worker touches the stream alone, never the image,
// and the building thread touches the stream only once the worker is done.
// Every refill of pass 1 but its last held no Ctrl-Z, which would have been
// the end of its reads: a refill found alike holds none either, and is not
// searched for one.
struct CheckedReads {
    TextStream* stream;
    const RefillJournal* journal;
    std::atomic<uint32_t> alike{0};   // refills made that read the bytes of pass 1
    std::atomic<uint32_t> judged{0};  // refills made: alike, then at most one that failed or differs
};

void MakeAndCheckReads(void* context, uint32_t) {
    CheckedReads* c = static_cast<CheckedReads*>(context);
    TextStream* s = c->stream;
    const RefillJournal& j = *c->journal;
    for (uint32_t k = 0; k < j.count; ++k) {
        s->pos = s->end - j.marks[k].kept;
        ReadAheadUnscanned(s, s->pos);
        bool alike = false;
        if (!s->aheadFill.failed) {
            ReadDigest digest = DigestOf(s->ahead + s->aheadFill.kept, s->aheadFill.length);
            alike = digest == j.marks[k].digest;
            if (!alike || k + 1 == j.count) ScanAhead(s);
            RefillStream(s);
            s->lastDigest = digest;
        }
        if (alike) c->alike.store(k + 1);
        PlatStoreAndWake(&c->judged, k + 1);
        if (!alike) return;
    }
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
                 const LexiconSettings& settings, uint32_t* firstDifferentLine) {
    unsigned char* lexicon = g_db.dicptr;
    const RefillJournal& j = g_refillJournal;
    Pass pass = StartPass(lexicon);
    pass.earlier = pass1Entries;
    pass.earlierEnd = pass1End;
    if (!settings.verifyingPass2 || j.count > j.limit)
        return RunFullPass2(stream, pass, 0, firstDifferentLine);

    stream->hashReads = true;
    uint32_t line = 0;
    uint32_t moved = 0;  // lexicon bytes in their final place
    // The digests made here, by this build's XXH3.
    stream->deferHash = true;
    CheckedReads checked;
    checked.stream = stream;
    checked.journal = &j;
    // Reads made ahead on the building thread itself would gain nothing.
    const bool readAhead = settings.pass2ReadsAhead && g_db.size >= settings.pass2AheadFrom &&
                           (stream->ahead = ReadAheadBuffer()) != nullptr && PlatStartWorkers(1) == 1;
    if (readAhead) PlatStartJob(MakeAndCheckReads, &checked, 1);
    for (uint32_t k = 0; k < j.count; ++k) {
        const RefillMark& m = j.marks[k];
        // The lines pass 1 had taken when it made this refill: every read
        // so far brought the bytes pass 1 read, so they are its lines, and
        // pass 2 needs no count of its own.
        PrintProgressFrom(kLoopDictionaryPass2, line, m.line);
        line = m.line;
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
        if (readAhead) {
            PlatSleepUntilAbove(&checked.judged, k);
            if (checked.alike.load() > k) continue;
            PlatFinishJob();
            // A failed read, reported here, ends the run.
            if (stream->pending) RefillStream(stream);
        } else {
            stream->pos = stream->end - m.kept;
            RefillStream(stream);
            DigestLastRefill(stream);
            if (stream->lastDigest == m.digest) continue;
        }
        stream->deferHash = false;
        PlatStopWorkers();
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
    if (readAhead) PlatFinishJob();
    stream->deferHash = false;
    PlatStopWorkers();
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
    int32_t nidxwd = RunPass2(stream, pass1Entries, pass1End, settings, &firstDifferentLine);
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
