// Random valid pairs of word lists for differential tests.
#pragma once

#include <string>
#include <utility>

// A dictionary of `words` words, sorted and unique once folded, and a few
// common words: words of 1 to 31 bytes from the whole word-byte range, upper
// case, blank lines, remarks and both line ends.
std::pair<std::string, std::string> RandomLists(unsigned seed, size_t words);

// n lines in ascending order, each a word of len bytes (len from 2 to 31).
std::string Words(int n, size_t len);
