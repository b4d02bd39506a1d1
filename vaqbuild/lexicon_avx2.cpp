// The dictionary passes built for AVX2: the same code as lexicon.cpp, with
// 32-byte registers.  BuildLexicon runs them where the processor has AVX2.
#define VAQ_AVX2 1
#include "vaqbuild/lexicon.cpp"
