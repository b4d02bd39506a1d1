// Feeds one list to prepare as the command feeds a file: a first piece that
// holds the start prepare sniffs, then pieces of `piece` bytes, each with
// what the feed before left over.  Shared by the tests and the fuzz target,
// so that both take lists exactly as the command does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "vaqdic/word_lists.h"

// False when prepare refuses the list.  *left gets the bytes the last feed
// did not take: none when the list was taken.  A line left unfinished once
// squeezeAt bytes are held is squeezed, as the command squeezes a line
// longer than its buffer.
inline bool FeedListInPieces(PrepareRun* run, const std::string& list, size_t piece, std::string* left,
                             size_t squeezeAt = SIZE_MAX) {
    std::string& have = *left;
    have.clear();
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t take = first ? std::max(piece, kListSniffLength) : piece;
        first = false;
        take = std::min(take, list.size() - pos);
        have.append(list, pos, take);
        pos += take;
        bool last = pos == list.size();
        size_t taken = 0;
        if (!PrepareFeed(run, reinterpret_cast<const unsigned char*>(have.data()), have.size(), last, &taken))
            return false;
        have.erase(0, taken);
        if (last) return true;
        if (have.size() >= squeezeAt) {
            size_t n = have.size();
            if (!PrepareSqueezeLine(run, reinterpret_cast<unsigned char*>(have.data()), &n)) return false;
            have.resize(n);
        }
    }
}
