/*
 * Runs one build from start to end. Both lists are measured and opened first, because the image is
 * created at a fixed size worked out from the two measurements. The common words go in before the
 * lexicon, as writing them sets the index cursor in g_db. The last step before the success line
 * cuts the file to its used length. A failed open or measurement ends the process on the spot, so
 * later steps can count on both sizes.
 */
#include "vaqbuild/build_run.h"

#include <cinttypes>
#include <cstdio>

#include "vaqbuild/run_end.h"
#include "vaqbuild/summary.h"
#include "vaqbuild/common_words.h"
#include "vaqbuild/image.h"
#include "vaqbuild/lexicon.h"
#include "vaqbuild/line_reader.h"
#include "vaqbuild/file_names.h"

TextStream g_dictionaryStream;
TextStream g_commonWordsStream;

uint64_t MeasureInput(const char* name, uint64_t largest) {
    PlatFile file = kPlatNoFile;
    if (!PlatOpenRead(name, &file)) {
        // Taken before PrintError, since printing may itself change the last error.
        uint32_t code = PlatLastError();
        PrintError("Error opening %s\n", name);
        ShowSystemError(code);
    }
    uint64_t size = 0;
    if (!PlatFileSize(file, &size)) {
        uint32_t code = PlatLastError();
        PrintError("Call to 'GetFileSize' for file %s failed.\n", name);
        ShowSystemError(code);
    }
    // Only measured: a failed close loses nothing.
    (void)PlatClose(file);
    // This limit counts the other list as empty; CreateImage checks the two sizes together.
    if (size > largest) {
        PrintError("File %s is too large: %" PRIu64
                   " bytes, and the largest input the database can hold is %" PRIu64
                   " bytes.\n",
                   name, size, largest);
        WaitAndExit();
    }
    return size;
}

void BuildDatabase(const LexiconSettings& settings) {
    // Every run starts from nothing open, also in a harness that runs many.
    g_dictionaryStream.file = kPlatNoFile;
    g_commonWordsStream.file = kPlatNoFile;
    g_db = DbImage{};
    g_db.hDbFile = kPlatNoFile;
    g_db.hDbFileMap = kPlatNoMapping;

    std::printf(
        "VAQ Build Dictionary program.\n"
        "Building version 5 lexical database (extended ANSI character compatible)\n\n");

    uint64_t dictionarySize = MeasureInput(kDictionaryName, LargestDictionarySize());
    OpenTextStream(&g_dictionaryStream, kDictionaryName, "Error reopening main lexical file %s.\n");
    uint64_t commonWordsSize = MeasureInput(kCommonWordsName, LargestCommonWordsSize());
    OpenTextStream(&g_commonWordsStream, kCommonWordsName, "Error reopening common word file %s.\n");

    CreateImage(dictionarySize, commonWordsSize);
    BuildCommonWords(&g_commonWordsStream);
    BuildLexicon(&g_dictionaryStream, settings);
    PrintSummaryReport();
    // FinishImage unmaps the image and clears headerptr, so whatever reads the header must run
    // before it.
    FinishImage();

    std::printf("Successful completion! Created file is %s\n", kDatabaseName);
}

void RunBuild(const LexiconSettings& settings) {
    PlatKeepRunningOnFailedWrites();
    g_progressLineByLine = SetUpConsole();
    BuildDatabase(settings);
    WaitAndExit();
}
