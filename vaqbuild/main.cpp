// vaqbuild: builds the lexical database "VAQDIC.DIC" from the word lists in
// the current directory.  Arguments are ignored.
#include "vaqbuild/build_run.h"

int main() { RunBuild(); }
