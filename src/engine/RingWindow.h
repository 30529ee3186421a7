#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/SampleRing.h"

namespace OrvikMath {

// Copies `count` values of the logical range first .. first + count - 1 of a
// store into out[0 .. count - 1]. read(slot) gives the value of a stored
// element; positions outside the stored range (before the oldest element,
// negative ones included, or past the newest) give 0, the value of the empty
// spare element. Walks the slots directly, so a window costs no division per
// sample.
template <class T, class Read>
void CopyRingWindow(Types::SampleRing<T>& ring, int64_t first, std::size_t count, double* out, Read read) {
    const int64_t size = static_cast<int64_t>(ring.size());
    const int64_t end = first + static_cast<int64_t>(count);
    const int64_t lo = std::clamp<int64_t>(first, 0, size);
    const int64_t hi = std::clamp<int64_t>(end, lo, size);
    std::size_t o = 0;
    for (int64_t i = first; i < lo && i < end; ++i) out[o++] = 0.0;
    if (hi > lo) {
        const auto& slots = ring.slots();
        const std::size_t capacity = ring.capacity();
        const std::size_t head = static_cast<std::size_t>(&ring.slotAtHead() - slots.data());
        std::size_t slot = ring.full() ? (head + static_cast<std::size_t>(lo)) % capacity : static_cast<std::size_t>(lo);
        for (int64_t i = lo; i < hi; ++i) {
            out[o++] = read(slots[slot]);
            if (++slot == capacity) slot = 0;
        }
    }
    while (o < count) out[o++] = 0.0;
}

}  // namespace OrvikMath
