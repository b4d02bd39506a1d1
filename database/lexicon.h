// The lexicon and its block index.  Pass 1 checks the dictionary, writes the
// index and lays the lexicon out in a scratch area to learn its length; the
// lexicon then goes right behind the index on a block boundary, where pass 2
// writes it.  Both passes must agree.
#pragma once

#include "wordinput/line_reader.h"

// Runs both passes over the dictionary stream, reopening it between them,
// and closes it.  Ends the run on any failure.
void BuildLexicon(TextStream* stream);

// Whether pass 2 may verify the bytes of pass 1 instead of parsing them
// again (on by default; the tests switch it off to hold the two against each
// other), and how many refills of pass 1 it may note for that, at most the
// table's size (the tests make it small).
extern bool g_verifyingPass2;
extern uint32_t g_refillMarkLimit;
