// vaqbuild: builds the lexical database "VAQDIC.DIC" from the word lists in
// the current directory.  Arguments are ignored.
#include "platform/platform.h"
#include "vaqbuild/build_run.h"

#ifdef VAQ_FAULT_INJECTION
#include <cstdlib>

// The test build can be told to parse pass 2 in full (VAQ_FULL_PASSES=1) or
// to note only so many refills of pass 1 (VAQ_REFILL_MARKS=N), so that the
// tests hold every path of pass 2 against the others; and to take pass 1 in
// one loop (VAQ_PASS1_PARTS=0) or in parts of N bytes on up to M workers
// (VAQ_PASS1_PARTS=N, VAQ_PASS1_WORKERS=M), whatever the dictionary's size;
// and to make pass 2's reads ahead on a worker or not (VAQ_PASS2_AHEAD=1 or
// 0), whatever the size too; and to keep the passes off their AVX2 build
// (VAQ_AVX2=0).
void ApplyTestSettings(LexiconSettings* s) {
    if (const char* full = std::getenv("VAQ_FULL_PASSES")) s->verifyingPass2 = std::atoi(full) == 0;
    if (const char* marks = std::getenv("VAQ_REFILL_MARKS"))
        s->refillMarkLimit = static_cast<uint32_t>(std::strtoul(marks, nullptr, 10));
    if (const char* parts = std::getenv("VAQ_PASS1_PARTS")) {
        s->pass1PartLength = static_cast<uint32_t>(std::strtoul(parts, nullptr, 10));
        s->pass1InParts = s->pass1PartLength != 0;
        s->pass1InPartsFrom = 0;
    }
    if (const char* workers = std::getenv("VAQ_PASS1_WORKERS"))
        s->pass1Workers = static_cast<uint32_t>(std::strtoul(workers, nullptr, 10));
    if (const char* avx2 = std::getenv("VAQ_AVX2")) s->allowAvx2 = std::atoi(avx2) != 0;
    if (const char* ahead = std::getenv("VAQ_PASS2_AHEAD")) {
        s->pass2ReadsAhead = std::atoi(ahead) != 0;
        s->pass2AheadFrom = 0;
    }
}
#endif

int main() {
    PlatGuardStandardStreams();
    LexiconSettings settings;
#ifdef VAQ_FAULT_INJECTION
    ApplyTestSettings(&settings);
#endif
    RunBuild(settings);
}
