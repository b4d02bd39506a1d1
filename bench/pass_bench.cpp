// Times one build of the database in the current directory with the paths
// of the dictionary passes chosen on the command line, so that the builds of
// the passes can be measured against each other on the same input.
//
// usage: pass_bench [sse2|avx2] [verify|full] [parts|single]
//
// sse2 keeps the passes off the AVX2 build; full makes pass 2 parse every
// line instead of verifying the bytes of pass 1; single takes pass 1 in the
// one loop instead of in parts on worker threads.  Removes "VAQDIC.DIC"
// first, prints the seconds on standard error, and ends with status 0 on
// success (a failed build ends the process with status 1, as vaqbuild does).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vaqbuild/lexicon.h"
#include "vaqbuild/build_run.h"

int main(int argc, char** argv) {
    LexiconSettings settings;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "sse2") == 0) settings.allowAvx2 = false;
        else if (std::strcmp(argv[i], "avx2") == 0) settings.allowAvx2 = true;
        else if (std::strcmp(argv[i], "full") == 0) settings.verifyingPass2 = false;
        else if (std::strcmp(argv[i], "verify") == 0) settings.verifyingPass2 = true;
        else if (std::strcmp(argv[i], "parts") == 0) settings.pass1InParts = true;
        else if (std::strcmp(argv[i], "single") == 0) settings.pass1InParts = false;
        else {
            std::fprintf(stderr, "usage: pass_bench [sse2|avx2] [verify|full] [parts|single]\n");
            return 2;
        }
    }
    std::remove("VAQDIC.DIC");
    auto start = std::chrono::steady_clock::now();
    BuildDatabase(settings);
    std::fflush(stdout);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%.4f\n", seconds);
    std::_Exit(0);
}
