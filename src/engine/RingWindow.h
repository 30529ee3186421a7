#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/SampleRing.h"

namespace Quelvan::Engine {

// Splits the logical range first .. first + count - 1 of a store at `position`
// into runs, in window order: empty(o, n) for the n window positions from o
// that lie outside the stored range (before the oldest element, negative
// positions included, or past the newest), stored(o, slot, n) for the n
// window positions from o held in the consecutive slots slot .. slot + n - 1.
// At most one leading empty run, two stored runs and one trailing empty run;
// no division per element.
template <class Stored, class Empty>
void VisitRingRuns(const RingPosition& position, int64_t first, std::size_t count, Stored stored, Empty empty) {
    const int64_t size = static_cast<int64_t>(position.size());
    const int64_t end = first + static_cast<int64_t>(count);
    const int64_t lo = std::clamp<int64_t>(first, 0, size);
    const int64_t hi = std::clamp<int64_t>(end, lo, size);
    const std::size_t leading = static_cast<std::size_t>(std::clamp<int64_t>(lo - first, 0, static_cast<int64_t>(count)));
    if (leading > 0) empty(std::size_t{0}, leading);
    std::size_t o = leading;
    if (hi > lo) {
        const std::size_t capacity = position.capacity();
        std::size_t slot = (position.oldestSlot() + static_cast<std::size_t>(lo)) % capacity;
        std::size_t remaining = static_cast<std::size_t>(hi - lo);
        while (remaining > 0) {
            const std::size_t run = std::min(remaining, capacity - slot);
            stored(o, slot, run);
            o += run;
            remaining -= run;
            slot = 0;
        }
    }
    if (o < count) empty(o, count - o);
}

// Walks the logical range first .. first + count - 1 of a store, position o
// = 0 .. count - 1 of the window in turn: stored(o, element) for a stored
// element, empty(o) for a position outside the stored range (see
// VisitRingRuns), which stands for the zero-initialised spare element and
// must not be read.
template <class T, class Stored, class Empty>
void VisitRingWindow(const SampleRing<T>& ring, int64_t first, std::size_t count, Stored stored, Empty empty) {
    const T* slots = ring.slots().data();
    VisitRingRuns(
        ring.position(), first, count,
        [&](std::size_t o, std::size_t slot, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) stored(o + i, slots[slot + i]);
        },
        [&](std::size_t o, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) empty(o + i);
        });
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
