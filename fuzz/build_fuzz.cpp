// The whole build, in process, on two word lists cut from the input: the
// first two bytes say where the common words end.  A build must succeed
// exactly when the plain model of the build does, with either build of the
// dictionary passes, either way of pass 2 and pass 1 in one loop or in
// parts, and then write the model's database byte for byte, which must also
// pass every check of the format.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vaqbuild/build_run.h"
#include "vaqbuild/image.h"
#include "vaqbuild/lexicon.h"
#include "fuzz/fuzz_support.h"
#include "testing/db_check.h"
#include "testing/reference_model.h"

void VaqExitSeam() { JumpOutOfRun(); }

namespace {

void Write(const char* name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) std::abort();
}

std::string Read(const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// A run that ended through the seam leaves its mapping and files open.
void ReleaseRun() {
    if (g_db.lpDbMapBase) PlatUnmapView(g_db.lpDbMapBase, g_db.size);
    if (g_db.hDbFile != kPlatNoFile) PlatClose(g_db.hDbFile);
    for (TextStream* s : {&g_dictionaryStream, &g_commonWordsStream})
        if (s->file != kPlatNoFile) CloseTextStream(s);
    g_db = DbImage{};
}

}  // namespace

std::string g_scratch;

// The build works in the current directory, so the target works in a scratch
// directory of its own; give the corpus directories as absolute paths.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StandardInputAtEnd();
    g_scratch = (std::filesystem::temp_directory_path() / "vaq-build-fuzz-XXXXXX").string();
    if (!mkdtemp(g_scratch.data()) || chdir(g_scratch.c_str()) != 0) std::abort();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_scratch, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t split = (data[0] | data[1] << 8) % (size - 1);
    std::string common(reinterpret_cast<const char*>(data) + 2, split);
    std::string dictionary(reinterpret_cast<const char*>(data) + 2 + split, size - 2 - split);
    Write("VAQ_COMMONWORDS.TXT", common);
    Write("VAQ_DICTIONARY.TXT", dictionary);
    unlink("VAQDIC.DIC");

    // Both builds of the dictionary passes, by the low bit of the first byte,
    // and both ways of pass 2, by the next bit.
    LexiconSettings settings;
    settings.allowAvx2 = data[0] & 1;
    settings.verifyingPass2 = (data[0] & 2) == 0;
    // Pass 1 in one loop or in parts of 16 to 512 bytes on up to three
    // workers, by the next two bits and the high ones, whatever the size.
    uint32_t parts = data[0] >> 2 & 3;
    settings.pass1InParts = parts != 0;
    settings.pass1PartLength = parts ? 16u << (2 * parts - 2 + (data[0] >> 7)) : 0;
    settings.pass1Workers = data[0] >> 4 & 3;
    settings.pass1InPartsFrom = 0;
    // Pass 2's reads made ahead on a worker or as it goes, by the low bit of
    // the second byte, whatever the size.
    settings.pass2ReadsAhead = data[1] & 1;
    settings.pass2AheadFrom = 0;
    volatile bool built = false;
    if (setjmp(g_runEnded) == 0) {
        BuildDatabase(settings);
        built = true;
    }
    // Whichever way the run ended, no thread of it may still touch the
    // image that is about to be unmapped.
    if (PlatPageMakersRunning() != 0 || PlatWorkersRunning() != 0) std::abort();
    ReleaseRun();

    ModelBuild model = ModelBuildDatabase(dictionary, common);
    if (built != model.ok) std::abort();
    if (built) {
        std::string db = Read("VAQDIC.DIC");
        if (db != model.database) std::abort();
        if (!ReadDatabase(db).problems.empty()) std::abort();
    }
    return 0;
}
