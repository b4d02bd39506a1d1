// vaqbuild: builds the lexical database "VAQDIC.DIC" from the word lists in
// the current directory.  Arguments are ignored.
#include "vaqbuild/build_run.h"

#ifdef VAQ_FAULT_INJECTION
#include <cstdlib>

#include "database/lexicon.h"

// The test build can be told to parse pass 2 in full (VAQ_FULL_PASSES=1) or
// to note only so many refills of pass 1 (VAQ_REFILL_MARKS=N), so that the
// tests hold every path of pass 2 against the others.
void ApplyTestSettings() {
    if (const char* full = std::getenv("VAQ_FULL_PASSES")) g_verifyingPass2 = std::atoi(full) == 0;
    if (const char* marks = std::getenv("VAQ_REFILL_MARKS"))
        g_refillMarkLimit = static_cast<uint32_t>(std::strtoul(marks, nullptr, 10));
}
#endif

int main() {
#ifdef VAQ_FAULT_INJECTION
    ApplyTestSettings();
#endif
    RunBuild();
}
