#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/SampleRing.h"

namespace Quelvan::Engine {

// Walks the logical range first .. first + count - 1 of a store, position o
// = 0 .. count - 1 of the window in turn: stored(o, element) for a stored
// element, empty(o) for a position outside the stored range (before the
// oldest element, negative positions included, or past the newest), which
// stands for the zero-initialised spare element and must not be read. The
// stored part is walked as at most two runs of consecutive slots: no division
// per element.
template <class T, class Stored, class Empty>
void VisitRingWindow(const SampleRing<T>& ring, int64_t first, std::size_t count, Stored stored, Empty empty) {
    const int64_t size = static_cast<int64_t>(ring.size());
    const int64_t end = first + static_cast<int64_t>(count);
    const int64_t lo = std::clamp<int64_t>(first, 0, size);
    const int64_t hi = std::clamp<int64_t>(end, lo, size);
    const std::size_t leading = static_cast<std::size_t>(std::clamp<int64_t>(lo - first, 0, static_cast<int64_t>(count)));
    std::size_t o = 0;
    for (; o < leading; ++o) empty(o);
    if (hi > lo) {
        const T* slots = ring.slots().data();
        const std::size_t capacity = ring.capacity();
        std::size_t slot = (ring.oldestSlot() + static_cast<std::size_t>(lo)) % capacity;
        std::size_t remaining = static_cast<std::size_t>(hi - lo);
        while (remaining > 0) {
            const std::size_t run = std::min(remaining, capacity - slot);
            const T* element = slots + slot;
            for (std::size_t i = 0; i < run; ++i) stored(o + i, element[i]);
            o += run;
            remaining -= run;
            slot = 0;
        }
    }
    for (; o < count; ++o) empty(o);
}

// Copies a window of a store into out[0 .. count - 1]: read(element) for the
// stored elements, 0 for the positions outside the stored range.
template <class T, class Read>
void CopyRingWindow(const SampleRing<T>& ring, int64_t first, std::size_t count, double* out, Read read) {
    VisitRingWindow(
        ring, first, count, [&](std::size_t o, const T& element) { out[o] = read(element); },
        [&](std::size_t o) { out[o] = 0.0; });
}

}  // namespace Quelvan::Engine
