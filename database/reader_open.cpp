// Opening a database file and reading its layout.
#include "database/reader_parts.h"

#include <system_error>

DbHeader DecodeHeader(const unsigned char* p) {
    DbHeader h{};
    h.version = p[0];
    std::memcpy(h.signature, p + 1, sizeof h.signature);
    h.lexofst = Le32(p + 8);
    h.lexlen = Le32(p + 12);
    h.indofst = Le32(p + 16);
    h.nidxwds = Le32(p + 20);
    h.indswd = Le32(p + 24);
    h.dicpln = Le32(p + 28);
    h.cwdofst = Le32(p + 32);
    h.cwdlen = Le32(p + 36);
    h.cwdmln = Le32(p + 40);
    h.flags = Le32(p + 44);
    return h;
}

namespace {

// The file opened for reading, and its size; on failure *failure says
// which step failed and the file is closed again.
bool OpenAndMeasure(const char* path, PlatFile* file, uint64_t* size, DbOpenFailure* failure) {
    if (!PlatOpenRead(path, file)) {
        *failure = {"open", PlatLastError()};
        return false;
    }
    *size = 0;
    if (!PlatFileSize(*file, size)) {
        *failure = {"measure", PlatLastError()};
        PlatClose(*file);
        return false;
    }
    return true;
}

}  // namespace

bool DbOpenFile(const char* path, bool sequential, DbFile* db, DbOpenFailure* failure) {
    *db = DbFile{};
    PlatFile file;
    uint64_t size;
    if (!OpenAndMeasure(path, &file, &size, failure)) return false;
    if (size > 0) {
        const void* view = PlatMapRead(file, size, sequential);
        if (!view) {
            *failure = {"map", PlatLastError()};
            PlatClose(file);
            return false;
        }
        db->view = view;
        db->bytes.data = static_cast<const unsigned char*>(view);
        db->bytes.size = size;
    }
    // The view keeps the bytes; a failure to close a read handle loses
    // nothing.
    PlatClose(file);
    return true;
}

void DbCloseFile(DbFile* db) {
    if (db->view) PlatUnmapRead(db->view, db->bytes.size);
    *db = DbFile{};
}

namespace {

// One part of a file read into memory: [begin, end) of it.
struct ReadPart {
    PlatFile file;
    unsigned char* to;
    uint64_t begin, end;
    uint64_t got = 0;  // bytes read, less than asked at the file's end
    bool failed = false;
    uint32_t error = 0;
};

void ReadFilePart(ReadPart* part) {
    uint64_t at = part->begin;
    while (at < part->end) {
        const uint64_t left = part->end - at;
        const uint32_t want = left < (uint32_t{1} << 30) ? static_cast<uint32_t>(left) : uint32_t{1} << 30;
        uint32_t got = 0;
        if (!PlatReadAt(part->file, part->to + at, want, at, &got)) {
            part->failed = true;
            part->error = PlatLastError();
            return;
        }
        if (got == 0) break;
        at += got;
    }
    part->got = at - part->begin;
}

}  // namespace

bool DbReadFile(const char* path, DbCopy* copy, DbOpenFailure* failure) {
    *copy = DbCopy{};
    PlatFile file;
    uint64_t size;
    if (!OpenAndMeasure(path, &file, &size, failure)) return false;
    if (size == 0) {
        PlatClose(file);
        return true;
    }
    auto* to = static_cast<unsigned char*>(PlatAllocateFresh(size));
    if (!to) {
        *failure = {"allocate", PlatLastError()};
        PlatClose(file);
        return false;
    }
    // Parts of at least 32 MiB, on up to four threads: copying from the
    // system's cache is bound by one processor's speed at moving memory.
    constexpr uint64_t kPartLength = uint64_t{32} << 20;
    unsigned threads = PlatProcessorsAvailable();
    if (threads > 4) threads = 4;
    if (threads < 1) threads = 1;
    if (size / kPartLength < threads) threads = static_cast<unsigned>(size / kPartLength) + 1;
    std::vector<ReadPart> parts(threads, ReadPart{file, to, 0, 0});
    for (size_t t = 0; t < parts.size(); ++t) {
        parts[t].begin = PartStart(size, t, parts.size());
        parts[t].end = PartStart(size, t + 1, parts.size());
    }
    std::vector<std::thread> running;
    for (size_t t = 1; t < parts.size(); ++t) {
        try {
            running.emplace_back(ReadFilePart, &parts[t]);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: this one reads the rest
        }
    }
    ReadFilePart(&parts[0]);
    for (size_t t = running.size() + 1; t < parts.size(); ++t) ReadFilePart(&parts[t]);
    for (std::thread& t : running) t.join();
    PlatClose(file);
    // Up to the size measured: a file cut meanwhile gives the bytes before
    // the first part that came up short, one that grew no more.
    uint64_t have = 0;
    for (const ReadPart& part : parts) {
        if (part.failed) {
            PlatFreeFresh(to, size);
            *failure = {"read", part.error};
            return false;
        }
        have += part.got;
        if (part.got < part.end - part.begin) break;
    }
    copy->base = to;
    copy->capacity = size;
    copy->bytes = {to, have};
    return true;
}

void DbFreeCopy(DbCopy* copy) {
    PlatFreeFresh(copy->base, copy->capacity);
    *copy = DbCopy{};
}

bool DbReadLayout(DbBytes bytes, DbLayout* layout, std::string* why) {
    *layout = DbLayout{};
    if (bytes.size < sizeof(DbHeader)) {
        *why = "too short for a header (" + Number(bytes.size) + " bytes, at least 48 needed)";
        return false;
    }
    const DbHeader h = DecodeHeader(bytes.data);
    layout->header = h;
    if (h.version != kDbVersion || std::memcmp(h.signature, kDbSignature, sizeof kDbSignature) != 0) {
        *why = "not a version 5 database (no version 5 and 'VAQdict' at its start)";
        return false;
    }
    if (h.indswd != kDbIndexKeyLength || h.dicpln != kDbBlockLength || h.cwdofst != kDbCommonWordsOffset) {
        *why = "damaged header (indswd, dicpln or cwdofst is not 6, 512 or 48)";
        return false;
    }
    if (h.cwdlen == 0 || !Inside(bytes, h.cwdofst, h.cwdlen)) {
        *why = "the common words do not fit the file (cwdlen " + Number(h.cwdlen) + ")";
        return false;
    }
    if (!Inside(bytes, h.indofst, static_cast<uint64_t>(h.nidxwds) * kDbIndexKeyLength)) {
        *why = "the block index does not fit the file (indofst " + Number(h.indofst) + ", nidxwds " +
               Number(h.nidxwds) + ")";
        return false;
    }
    if (h.lexlen == 0 || !Inside(bytes, h.lexofst, h.lexlen)) {
        *why = "the lexicon does not fit the file (lexofst " + Number(h.lexofst) + ", lexlen " + Number(h.lexlen) +
               ")";
        return false;
    }
    layout->commonBegin = h.cwdofst;
    layout->commonEnd = static_cast<uint64_t>(h.cwdofst) + h.cwdlen;
    layout->indexBegin = h.indofst;
    layout->keys = h.nidxwds;
    layout->lexBegin = h.lexofst;
    layout->lexEnd = static_cast<uint64_t>(h.lexofst) + h.lexlen;
    return true;
}

DbCursor DbCommonWords(const DbLayout& layout) { return DbCursor{layout.commonBegin, layout.commonEnd}; }

DbCursor DbLexicon(const DbLayout& layout) { return DbCursor{layout.lexBegin, layout.lexEnd}; }
