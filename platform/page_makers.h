// What the two implementations of the page makers share: the work, cut into
// chunks that the makers take in address order, and the loop each runs.
// Inside the operating-system layer only.
#pragma once

#include <atomic>
#include <cstdint>

// Each chunk is one call; small enough that a stop waits for little.
constexpr uint32_t kPageChunk = 2u << 20;

// Making pages takes the kernel's page allocator more than the processor:
// past two makers they only wait for each other.
constexpr uint32_t kMaxPageMakers = 2;

// How many makers to start for an image of size bytes with that many
// processors free beside the one that builds.  A small image is made at
// once: a thread would cost more than it saves.
inline uint32_t PageMakersFor(uint32_t size, uint32_t freeProcessors) {
    if (size < 4 * kPageChunk) return 0;
    return freeProcessors < kMaxPageMakers ? freeProcessors : kMaxPageMakers;
}

struct PageWork {
    unsigned char* base;
    uint32_t size;
    std::atomic<uint32_t> nextChunk;
    std::atomic<bool> stop;
    std::atomic<uint32_t> running;
};

inline void StartPageWork(PageWork* w, void* base, uint32_t size) {
    w->base = static_cast<unsigned char*>(base);
    w->size = size;
    w->nextChunk.store(0);
    w->stop.store(false);
}

// One maker: takes chunk after chunk until none is left, it is told to
// stop, or makePages fails (a kernel that cannot; the pages then fault in
// as they are written, as they always could).
inline void RunPageMaker(PageWork* w, bool (*makePages)(unsigned char* at, uint32_t length)) {
    while (!w->stop.load(std::memory_order_relaxed)) {
        uint64_t offset = uint64_t{w->nextChunk.fetch_add(1, std::memory_order_relaxed)} * kPageChunk;
        if (offset >= w->size) break;
        uint64_t left = w->size - offset;
        if (!makePages(w->base + offset, static_cast<uint32_t>(left < kPageChunk ? left : kPageChunk))) break;
    }
    w->running.fetch_sub(1, std::memory_order_release);
}
