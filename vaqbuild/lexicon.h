// The lexicon and its block index.  Pass 1 checks the dictionary, writes the
// index and lays the lexicon out in a scratch area to learn its length; the
// lexicon then goes right behind the index on a block boundary, where pass 2
// writes it.  Both passes must agree.
//
// Pass 2 keeps that design in its effect rather than in its steps: it reads
// the dictionary again, read for read, and prints its progress lines, but
// while its reads bring the very bytes of pass 1 it parses nothing and moves
// the scratch lexicon into its final place instead of writing each entry
// again; the words, lengths, counts, flag and reports are those a pass 2
// that parses every line gives.  Only a dictionary changed between the
// passes makes it parse, from the first read that differs on.
//
// Pass 1 keeps its design in effect too: it makes every read in its order
// and size, but the lines of one read are taken in parts on several
// threads, each into a room of its own; the parts are then checked against
// each other, and their entries, index keys, block position and progress
// lines come into the image as the single loop would have written them.
// Any problem in a read, and the last read, go to the single loop, which
// takes them line by line and reports exactly as it always does.
#pragma once

#include "vaqbuild/line_reader.h"

// Runs both passes over the dictionary stream, reopening it between them,
// and closes it.  Ends the run on any failure.
void BuildLexicon(TextStream* stream);

// Whether pass 2 may verify the bytes of pass 1 instead of parsing them
// again (on by default; the tests switch it off to hold the two against each
// other), and how many refills of pass 1 it may note for that, at most the
// table's size (the tests make it small).
extern bool g_verifyingPass2;
extern uint32_t g_refillMarkLimit;

// Whether pass 1 may take the lines of each read in parts on several threads
// (on by default; the tests switch it off to hold the parts against the one
// thread), with how many helper threads at most, in parts of how many bytes
// (0: chosen from the threads there are), for an image of at least how many
// bytes (the tests make it 0, so that small dictionaries take parts too).
extern bool g_pass1InParts;
extern uint32_t g_pass1Workers;
extern uint32_t g_pass1PartLength;
extern uint32_t g_pass1InPartsFrom;
// The reads of the last pass 1 taken in parts, for the tests.
extern uint32_t g_pass1ReadsInParts;
