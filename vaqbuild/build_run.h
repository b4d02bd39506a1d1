// The run from start to end.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "vaqbuild/lexicon.h"
#include "vaqbuild/line_reader.h"

// The two input streams.  They carry their read buffers, so they live for
// the whole run.
extern TextStream g_dictionaryStream;
extern TextStream g_commonWordsStream;

// Opens name for reading, takes its whole size and closes it again.  Ends
// the run on a failure or on a size above largest, the most the database
// can hold of that input.
uint64_t MeasureInput(const char* name, uint64_t largest);

// Builds the database from the two lists in the current directory, up to and
// with the success line.  Returns only when the database is complete; every
// failure ends the run where it happens.
void BuildDatabase(const LexiconSettings& settings);

// The whole run: console set-up, the build, the finish prompt; ends the
// process and never returns.
[[noreturn]] void RunBuild(const LexiconSettings& settings);
