// The order rule of the dictionary: every word of a pass sorts strictly
// after the word before it, in plain unsigned byte order of the folded bytes.
#pragma once

#include <cstdint>

// Above 0 when the first string sorts after the second, 0 when they are
// equal, below 0 when it sorts before; a prefix sorts before the longer word.
int32_t CompareWords(int32_t len1, const unsigned char* bytes1, int32_t len2,
                     const unsigned char* bytes2);

// Called at the start of each dictionary pass: any first word is in order.
void ResetPreviousWord();

// Accepts the word as the new previous word, or reports the pair out of
// order, naming lineCounter, and ends the run through WaitAndExit.
void CheckWordOrder(const unsigned char* word, uint32_t wlen, uint32_t lineCounter);
