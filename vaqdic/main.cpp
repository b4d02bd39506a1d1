// vaqdic: checks, reads and prepares version 5 lexical databases and the
// word lists they are built from.  Each command is in a file of its own.
#include <cstdio>

#include "vaqdic/cli.h"

int main(int argc, char** argv) {
    int status = VaqdicMain(argc, argv);
    // Data that could not be written is an error, not a success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "vaqdic: error writing standard output\n");
        status = kExitError;
    }
    return status;
}
