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

#include <cstdint>

#include "vaqbuild/line_reader.h"

// How the passes run.  The defaults are the tool as shipped; the tests,
// the benchmark and the fuzz target set the others, to hold each way of
// running against the others.
struct LexiconSettings {
    // The AVX2 build of the passes, where the processor has it.
    bool allowAvx2 = true;
    // Pass 2 verifies the bytes of pass 1 instead of parsing them again,
    // from at most refillMarkLimit refills of pass 1 (held to the journal's
    // size).
    bool verifyingPass2 = true;
    uint32_t refillMarkLimit = UINT32_MAX;
    // Pass 1 takes the lines of each read in parts, on at most pass1Workers
    // helper threads, in parts of pass1PartLength bytes (0: chosen from the
    // threads there are), for an image of at least pass1InPartsFrom bytes:
    // below about 16 reads the threads cost more than they save.  Four
    // workers parse faster than one thread reads and commits; more only
    // take processors from the page makers and from other processes.
    bool pass1InParts = true;
    uint32_t pass1Workers = 4;
    uint32_t pass1PartLength = 0;
    uint32_t pass1InPartsFrom = 4u << 20;
    // Pass 2 makes its reads and checks their digests on a worker while the
    // building thread moves the lexicon up to them, for an image of at
    // least pass2AheadFrom bytes (the same reasoning as for pass 1).
    bool pass2ReadsAhead = true;
    uint32_t pass2AheadFrom = 4u << 20;
};

// Runs both passes over the dictionary stream, reopening it between them,
// and closes it.  Ends the run on any failure.
void BuildLexicon(TextStream* stream, const LexiconSettings& settings);

// Whether the processor runs the AVX2 build of the passes.
bool ProcessorHasAvx2();

// The reads of the last pass 1 taken in parts, for the tests.
extern uint32_t g_pass1ReadsInParts;
