// Opening a database file and reading its layout.
#include "database/reader_parts.h"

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

bool DbOpenFile(const char* path, bool sequential, DbFile* db, DbOpenFailure* failure) {
    *db = DbFile{};
    PlatFile file;
    if (!PlatOpenRead(path, &file)) {
        *failure = {"open", PlatLastError()};
        return false;
    }
    uint64_t size = 0;
    if (!PlatFileSize(file, &size)) {
        *failure = {"measure", PlatLastError()};
        PlatClose(file);
        return false;
    }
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

bool DbReadFile(const char* path, DbBytes* bytes, unsigned char** data, DbOpenFailure* failure) {
    *bytes = DbBytes{};
    *data = nullptr;
    PlatFile file;
    if (!PlatOpenRead(path, &file)) {
        *failure = {"open", PlatLastError()};
        return false;
    }
    uint64_t size = 0;
    if (!PlatFileSize(file, &size)) {
        *failure = {"measure", PlatLastError()};
        PlatClose(file);
        return false;
    }
    unsigned char* buffer = nullptr;
    if (size > 0 && (size > SIZE_MAX || !(buffer = static_cast<unsigned char*>(std::malloc(size))))) {
        *failure = {"allocate", 0};
        PlatClose(file);
        return false;
    }
    // Up to the size measured: a file cut meanwhile gives fewer bytes, one
    // that grows no more.
    uint64_t have = 0;
    while (have < size) {
        const uint64_t left = size - have;
        const uint32_t want = left < (uint32_t{1} << 30) ? static_cast<uint32_t>(left) : uint32_t{1} << 30;
        uint32_t got = 0;
        if (!PlatRead(file, buffer + have, want, &got)) {
            *failure = {"read", PlatLastError()};
            std::free(buffer);
            PlatClose(file);
            return false;
        }
        if (got == 0) break;
        have += got;
    }
    PlatClose(file);
    *data = buffer;
    bytes->data = buffer;
    bytes->size = have;
    return true;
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
