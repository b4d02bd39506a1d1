// The lexicon and its block index.  Pass 1 checks the dictionary, writes the
// index and lays the lexicon out in a scratch area to learn its length; the
// lexicon then goes right behind the index on a block boundary, where pass 2
// writes it.  Both passes must agree.
#pragma once

#include "wordinput/line_reader.h"

// Runs both passes over the dictionary stream, reopening it between them,
// and closes it.  Ends the run on any failure.
void BuildLexicon(TextStream* stream);
