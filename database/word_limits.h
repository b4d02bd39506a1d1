// The limits of a word, which the word lists, the database and its readers
// all share.
#pragma once

#include <cstdint>

// The length byte of a database entry is always below 0x20, so a word can
// never be taken for a separator; 31 is also what the reader's buffers hold.
constexpr uint32_t kDbMaxWordLength = 31;
