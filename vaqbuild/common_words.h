// The common-words section: every word of the common-words file, in file
// order, right after the header.
#pragma once

#include "vaqbuild/line_reader.h"

// Reads the stream to its end, writes the section and its header fields,
// closes the stream and prints the count and the longest length.  The index
// cursor starts where the section ends.
void BuildCommonWords(TextStream* stream);
