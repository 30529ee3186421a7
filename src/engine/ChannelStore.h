#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/SampleRing.h"

namespace Quelvan::Engine {

// The newest `capacity` samples of a multi-channel stream, laid out channel
// by channel: each channel's values fill a run of `capacity` doubles used as
// a ring, every channel at the same position. A window of one channel is so
// at most two contiguous runs. Addressed by logical sample index like
// SampleRing: 0 is the oldest stored sample.
//
// The memory is reserved at construction and written only as samples arrive
// (the operating system commits the pages as they are first written).
class ChannelStore {
public:
    ChannelStore(std::size_t channels, std::size_t capacity)
        : position_(capacity), values_(new double[channels * capacity]) {}

    std::size_t size() const { return position_.size(); }
    std::size_t capacity() const { return position_.capacity(); }
    bool full() const { return position_.full(); }
    const RingPosition& position() const { return position_; }

    // Value of channel c at logical index i; 0 outside the stored range.
    double at(std::size_t i, std::size_t c) const {
        if (i >= size()) return 0.0;
        return Channel(c)[(position_.oldestSlot() + i) % capacity()];
    }

    // The ring of channel c: capacity() slots. The next sample goes to slot
    // position().head(), the one after it to the slot after that (wrapping).
    double* Channel(std::size_t c) { return values_.get() + c * capacity(); }
    const double* Channel(std::size_t c) const { return values_.get() + c * capacity(); }

    // Moves on by `count` samples once every channel holds them from the head on.
    void Advance(std::size_t count) { position_.advance(count); }

    // Copies the logical range first .. first + count - 1 of channel c into
    // out[0 .. count - 1]: at most two block copies, 0 outside the stored range.
    void CopyWindow(std::size_t c, int64_t first, std::size_t count, double* out) const;

private:
    RingPosition position_;
    std::unique_ptr<double[]> values_;  // channel c in [c x capacity, (c + 1) x capacity)
};

}  // namespace Quelvan::Engine
