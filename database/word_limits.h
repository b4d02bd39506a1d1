// The limits of a word and of a line, which the word lists, the database
// and its readers all share.
#pragma once

#include <cstdint>

// The length byte of a database entry is always below 0x20, so a word can
// never be taken for a separator; 31 is also what the reader's buffers hold.
constexpr uint32_t kDbMaxWordLength = 31;

// A line of a word list holds at most 78 characters before its line end:
// the builder stores at most 79 characters of a line, and a 79th that is
// not a LF marks the line too long.  prepare and lint judge lines by it.
constexpr uint32_t kListLineMaxStored = 79;
