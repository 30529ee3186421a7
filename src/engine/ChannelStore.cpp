/*
 * Copies a logical window of one channel's ring into a flat array, writing zeros for what lies
 * outside the stored range.
 */
#include "engine/ChannelStore.h"

#include <algorithm>
#include <cstring>

#include "engine/RingWindow.h"

namespace Quelvan::Engine {

void ChannelStore::CopyWindow(std::size_t c, int64_t first, std::size_t count, double* out) const {
    const double* values = Channel(c);
    // One position serves all channels, so only the base pointer depends on c.
    VisitRingRuns(
        position_, first, count,
        [&](std::size_t o, std::size_t slot, std::size_t n) { std::memcpy(out + o, values + slot, n * sizeof(double)); },
        [&](std::size_t o, std::size_t n) { std::fill(out + o, out + o + n, 0.0); });
}

}  // namespace Quelvan::Engine
