// What is built once of the lexicon: the journal of pass 1's refills, the
// reads-in-parts count, and the choice between the two builds of the
// passes.
#include "vaqbuild/lexicon.h"

#include "vaqbuild/lexicon_passes.h"

RefillJournal g_refillJournal;
uint32_t g_pass1ReadsInParts = 0;

bool ProcessorHasAvx2() {
#if defined(VAQ_HAVE_AVX2_BUILD) && (defined(__GNUC__) || defined(__clang__))
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#else
    return false;
#endif
}

void BuildLexicon(TextStream* stream, const LexiconSettings& settings) {
#ifdef VAQ_HAVE_AVX2_BUILD
    if (settings.allowAvx2 && ProcessorHasAvx2()) {
        isa_avx2::BuildLexiconPasses(stream, settings);
        return;
    }
#endif
    VAQ_ISA::BuildLexiconPasses(stream, settings);
}
