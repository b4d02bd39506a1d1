// The read-only views whose lost pages end the process (PlatEndOnReadFault),
// kept alike by both implementations of the layer: a small table that the
// fault handler reads, and nothing else touches while a fault can come.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One view, and how its lost pages end the process; a slot whose text is
// nullptr is free.
struct ReadView {
    uintptr_t base = 0;
    uint64_t size = 0;
    const char* text = nullptr;
    int status = 0;
};

// Puts the view in the first free slot (the first slot when none is free)
// and returns that slot.
inline ReadView* TakeReadView(ReadView (&views)[kPlatMaxReadViews], const void* base, uint64_t size,
                              const char* text, int status) {
    ReadView* slot = &views[0];
    for (ReadView& view : views)
        if (!view.text) {
            slot = &view;
            break;
        }
    slot->base = reinterpret_cast<uintptr_t>(base);
    slot->size = size;
    slot->status = status;
    slot->text = text;
    return slot;
}

// The view that holds address at, or nullptr: for the fault handler, which
// may call nothing but this.
inline const ReadView* ReadViewHolding(const ReadView (&views)[kPlatMaxReadViews], uintptr_t at) {
    for (const ReadView& view : views)
        if (view.text && at >= view.base && at - view.base < view.size) return &view;
    return nullptr;
}

inline void LetGoOfReadView(ReadView (&views)[kPlatMaxReadViews], const void* base) {
    for (ReadView& view : views)
        if (view.text && reinterpret_cast<uintptr_t>(base) == view.base) view.text = nullptr;
}
