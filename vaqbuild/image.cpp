/*
 * Creates the database file, maps it into memory and at the end trims it to the part used.
 * CreateImage fixes the size from the two input sizes, and the mapping doesn't grow afterwards, so
 * writers ask EnsureImageRoom before they move a cursor on. The shared state is g_db: its base and
 * header pointers hold from CreateImage until FinishImage clears them. Failures print a message
 * and end the run, so callers get no error result.
 */
#include "vaqbuild/image.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "vaqbuild/run_end.h"
#include "vaqbuild/file_names.h"

DbImage g_db;

namespace {


[[noreturn]] void ReportSystemFailure(const char* message) {
    uint32_t code = PlatLastError();
    PrintError("%s", message);
    ShowSystemError(code);
}

// A page of the image that faults: only a file cut or replaced under the
// mapping makes one.
[[noreturn]] void ReportDatabaseChanged() {
    PrintError("File %s was changed by another program while the database was being built.\n",
               kDatabaseName);
    WaitAndExit();
}

}  // namespace

// One key for each whole block of the dictionary, plus kDbBlockLength spare keys. The division
// drops a part block, which the spare keys cover.
uint64_t IndexReserveFor(uint64_t dictionarySize) {
    return kDbIndexKeyLength * (dictionarySize / kDbBlockLength + kDbBlockLength);
}

uint64_t ImageSizeFor(uint64_t dictionarySize, uint64_t commonWordsSize) {
    return commonWordsSize + IndexReserveFor(dictionarySize) + 560 + dictionarySize + 1024;
}

namespace {

// The largest size of one input, the other being empty, whose image fits in
// 32-bit offsets; the image grows with either input.
uint64_t LargestInputSize(bool dictionary) {
    // Binary search: every size above high is too large, and low is 0 or a size that was found to
    // fit.
    uint64_t low = 0, high = kDbMaxImageSize;
    while (low < high) {
        // Rounded up so that size is above low: with low 4 and high 5 it tries 5, where rounding
        // down would try 4 again and never end.
        uint64_t size = low + (high - low + 1) / 2;
        uint64_t image = dictionary ? ImageSizeFor(size, 0) : ImageSizeFor(0, size);
        if (image <= kDbMaxImageSize)
            low = size;
        else
            high = size - 1;
    }
    return low;
}

}  // namespace

uint64_t LargestDictionarySize() { return LargestInputSize(true); }

uint64_t LargestCommonWordsSize() { return LargestInputSize(false); }

void CreateImage(uint64_t dictionarySize, uint64_t commonWordsSize) {
    uint64_t size = ImageSizeFor(dictionarySize, commonWordsSize);
    if (size > kDbMaxImageSize) {
        PrintError("Files %s and %s are too large together: the database would need %" PRIu64
                   " bytes, and the largest it can hold is %" PRIu64 " bytes.\n",
                   kDictionaryName, kCommonWordsName, size, kDbMaxImageSize);
        WaitAndExit();
    }
    g_db.size = static_cast<uint32_t>(size);
    g_db.indexReserve = static_cast<uint32_t>(IndexReserveFor(dictionarySize));

    if (!PlatCreateNew(kDatabaseName, &g_db.hDbFile)) {
        uint32_t code = PlatLastError();
        PrintError("Error creating new file %s\n", kDatabaseName);
        if (PlatErrorIsFileExists(code)) {
            PrintError("File %s already exists. Remove existing file and run again.\n",
                       kDatabaseName);
            WaitAndExit();
        }
        ShowSystemError(code);
    }
    if (!PlatCreateMapping(g_db.hDbFile, g_db.size, &g_db.hDbFileMap)) {
        uint32_t code = PlatLastError();
        PrintError("Error calling CreateFileMapping for file %s\n", kDatabaseName);
        ShowSystemError(code);
    }
    // Set before the view exists, so that a fault on the very first access to it is already
    // caught.
    PlatCatchViewFaults(ReportDatabaseChanged);
    g_db.lpDbMapBase = static_cast<unsigned char*>(PlatMapView(g_db.hDbFileMap, g_db.size));
    if (!g_db.lpDbMapBase)
        ReportSystemFailure("Call to 'MapViewOfFile' failed. lpMapBase returned is NULL\n");
    g_db.headerptr = reinterpret_cast<DbHeader*>(g_db.lpDbMapBase);
    PlatStartPageMakers(g_db.lpDbMapBase, g_db.size);

    DbHeader* h = g_db.headerptr;
    h->version = kDbVersion;
    std::memcpy(h->signature, kDbSignature, sizeof h->signature);
    h->indswd = kDbIndexKeyLength;
    h->dicpln = kDbBlockLength;
    h->cwdofst = kDbCommonWordsOffset;
    g_db.cwdptr = g_db.lpDbMapBase + kDbCommonWordsOffset;
}

// The cursor must lie inside the image or at its end, because past the end the difference becomes
// a huge unsigned number. With 10 bytes left, n = 10 returns and n = 11 ends the run.
void EnsureImageRoom(const unsigned char* cursor, uint32_t n, const char* grownFile) {
    // The image was sized from the files as measured at the start; only a
    // file that has grown since can reach its end.
    if (static_cast<uint64_t>(g_db.lpDbMapBase + g_db.size - cursor) >= n) return;
    PrintError("File %s has grown since it was measured: the database image of %u bytes "
               "has no room for it.\n",
               grownFile, g_db.size);
    WaitAndExit();
}

// On entry dicptr must stand just past the last byte to keep, as the file is cut there. The view
// and the mapping are released before the cut, because Windows refuses to shorten a file that
// still has a mapped section.
void FinishImage() {
    uint32_t length = static_cast<uint32_t>(g_db.dicptr - g_db.lpDbMapBase);
    // The page makers were started on this view, so they stop before it is unmapped.
    PlatStopPageMakers();
    if (!PlatUnmapView(g_db.lpDbMapBase, g_db.size))
        ReportSystemFailure("Error calling 'UnmapViewOfFile(lpDbMapBase)':\n");
    g_db.lpDbMapBase = nullptr;
    g_db.headerptr = nullptr;
    if (!PlatCloseMapping(g_db.hDbFileMap))
        ReportSystemFailure("Error calling 'CloseHandle(hDbFileMap)':\n");
    if (!PlatSetFilePosition(g_db.hDbFile, length))
        ReportSystemFailure("Error calling 'SetFilePointer(hDbFile)':\n");
    if (!PlatSetEndOfFile(g_db.hDbFile))
        ReportSystemFailure("Error calling 'SetEndOfFile(hDbFile)':\n");
    if (!PlatClose(g_db.hDbFile)) ReportSystemFailure("Error calling 'CloseHandle(hDbFile)':\n");
    g_db.hDbFile = kPlatNoFile;
}
