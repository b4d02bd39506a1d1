// vaqbuild: builds the lexical database "VAQDIC.DIC" from the word lists in
// the current directory.  Arguments are ignored.
#include "build/build_run.h"

int main() { RunBuild(); }
