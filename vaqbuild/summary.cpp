/*
 * Prints the header of the image in memory to standard output, field by field, and then whether
 * its extended-ANSI flag is set.
 */
#include "vaqbuild/summary.h"

#include <cstdio>

#include "vaqbuild/image.h"

void PrintSummaryReport() {
    const DbHeader* h = g_db.headerptr;
    for (char c : h->signature) std::printf("%c", c);
    std::printf("\n");
    // The width of 8 counts the 0x as well: 4096 shows as "  0x1000 (   4096)", while 0 shows
    // without the prefix.
    std::printf("lexofst = %#8x (%7u)\n", h->lexofst, h->lexofst);
    std::printf("lexlen  = %#8x (%7u)\n", h->lexlen, h->lexlen);
    std::printf("indofst = %#8x (%7u)\n", h->indofst, h->indofst);
    std::printf("nidxwds = %#8x (%7u)\n", h->nidxwds, h->nidxwds);
    std::printf("indswd  = %#8x (%7u)\n", h->indswd, h->indswd);
    std::printf("dicpln  = %#8x (%7u)\n", h->dicpln, h->dicpln);
    std::printf("cwdofst = %#8x (%7u)\n", h->cwdofst, h->cwdofst);
    std::printf("cwdlen  = %#8x (%7u)\n", h->cwdlen, h->cwdlen);
    std::printf("cwdmln  = %#8x (%7u)\n", h->cwdmln, h->cwdmln);
    std::printf("flags   = %#8x (%7u)\n", h->flags, h->flags);
    std::printf("VAQ lexical database created is version %u\n", h->version);
    // Pass 2 and the common words set this flag in the header, so the report must come after them.
    if (h->flags & kDbFlagExtendedAnsi)
        std::printf("Extended ANSI characters detected. 'Extended_ANSI_Guessing' flag is Set.\n");
    else
        std::printf(
            "No extended ANSI characters detected. 'Extended_ANSI_Guessing' flag is Clear.\n");
}
