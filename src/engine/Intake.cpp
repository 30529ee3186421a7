// Sample intake: filtering, the two stores of each mode, and the window
// bookkeeping that tells window processing how far it may go.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "common/Units.h"
#include "engine/MathLib.h"

namespace Quelvan::Engine {
namespace {
bool AllFinite(const BipolarSample* samples, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n)
        if (!std::isfinite(samples[n].left) || !std::isfinite(samples[n].right)) return false;
    return true;
}

bool AllFinite(double* const* samples, std::size_t count, std::size_t channels) {
    for (std::size_t n = 0; n < count; ++n)
        for (std::size_t c = 0; c < channels; ++c)
            if (!std::isfinite(samples[n][c])) return false;
    return true;
}
}  // namespace
}  // namespace Quelvan::Engine

using Quelvan::Engine::AllFinite;
using Quelvan::kMicrovoltsPerVolt;

Quelvan::Rejection MathLib::PushBipolar(const BipolarSample* samples, std::size_t count) {
    if (const Quelvan::Rejection refused = CheckBipolarSamples(samples, count)) return refused;
    TakeInBipolar(samples, count);
    return Quelvan::kDone;
}

Quelvan::Rejection MathLib::PushChannels(double* const* samples, std::size_t count) {
    if (const Quelvan::Rejection refused = CheckChannelSamples(samples, count)) return refused;
    TakeInChannels(samples, count);
    return Quelvan::kDone;
}

Quelvan::Rejection MathLib::CheckBipolarSamples(const BipolarSample* samples, std::size_t count) const {
    if (samples == nullptr) throw std::invalid_argument("Samples pointer is null");
    if (!AllFinite(samples, count)) return Quelvan::RejectionCause::NonFiniteSample;
    return Quelvan::kDone;
}

Quelvan::Rejection MathLib::CheckChannelSamples(double* const* samples, std::size_t count) const {
    if (samples == nullptr) throw std::invalid_argument("Samples pointer is null");
    for (std::size_t n = 0; n < count; ++n)
        if (samples[n] == nullptr) throw std::invalid_argument("Sample pointer is null");
    if (!AllFinite(samples, count, static_cast<std::size_t>(channelCount_)))
        return Quelvan::RejectionCause::NonFiniteSample;
    return Quelvan::kDone;
}

// The bipolar chains filter volts; both stores take the filtered sample. Each
// chain takes its side's samples a block at a time, in order, as sample by
// sample.
void MathLib::TakeInBipolar(const BipolarSample* samples, std::size_t count) {
    Quelvan::Filters::FilterChain& leftChain = filters_[0];
    Quelvan::Filters::FilterChain& rightChain = filters_[1];
    double left[kIntakeBlock];
    double right[kIntakeBlock];
    for (std::size_t first = 0; first < count; first += kIntakeBlock) {
        const std::size_t length = std::min(kIntakeBlock, count - first);
        for (std::size_t n = 0; n < length; ++n) {
            left[n] = samples[first + n].left;
            right[n] = samples[first + n].right;
        }
        if (useInternalFilters_) {
            leftChain.FilterBlock(left, static_cast<int32_t>(length));
            rightChain.FilterBlock(right, static_cast<int32_t>(length));
        }
        for (std::size_t n = 0; n < length; ++n) {
            rawUv_.push(BipolarSample{left[n] * kMicrovoltsPerVolt, right[n] * kMicrovoltsPerVolt});
            rawPairs_.push(BipolarSample{left[n], right[n]});
        }
    }
    UpdateWindowBookkeeping(rawUv_.full(), rawUv_.size(), count);
}

// The multi-channel chains filter microvolts. The samples of a push go
// through the chains channel by channel, in blocks of at most kIntakeBlock:
// each chain sees its channel's samples in order, as sample by sample. The
// stores take them from their head on; a push longer than the stores
// overwrites its own oldest samples, as pushing them one by one does. The
// channels are independent: groups of them are taken in on the workers.
//
// With worker threads, a push too small to be worth waking them waits
// unfiltered (its slots are reserved: the store's position moves on) until
// the next window's channel jobs take each channel's pending samples in, or
// until a larger push, a full pending store or a change of the chains takes
// them all in first.
void MathLib::TakeInChannels(double* const* samples, std::size_t count) {
    const std::size_t channels = static_cast<std::size_t>(channelCount_);
    const std::size_t head = rawUvArr_.position().head();
    const std::size_t workers = workers_->Workers();
    const bool small = channels * count < kParallelIntakeMinimum;
    if (workers > 1 && small && pendingCount_ + count > kMostPendingSamples) TakeInPending();
    if (workers > 1 && small && pendingCount_ + count <= kMostPendingSamples) {
        if (pendingCount_ == 0) pendingHead_ = head;
        for (std::size_t n = 0; n < count; ++n)
            std::copy(samples[n], samples[n] + channels, pendingRows_[pendingCount_ + n]);
        pendingCount_ += count;
        rawUvArr_.Advance(count);
        rawArr_.Advance(count);
        UpdateWindowBookkeeping(rawUvArr_.full(), rawUvArr_.size(), count);
        return;
    }
    TakeInPending();
    // A few groups per worker: a worker that starts late still finds some.
    const bool parallel = workers > 1 && !small;
    const std::size_t groups = parallel ? std::min(channels, kIntakeGroupsPerWorker * workers) : 1;
    workers_->Run(groups, [&](std::size_t group, std::size_t worker) {
        double* block = intakeBlock_.data() + worker * kIntakeBlock;
        for (std::size_t c = group * channels / groups; c < (group + 1) * channels / groups; ++c)
            TakeInChannel(c, samples, count, head, block);
    });
    rawUvArr_.Advance(count);
    rawArr_.Advance(count);
    UpdateWindowBookkeeping(rawUvArr_.full(), rawUvArr_.size(), count);
}

void MathLib::TakeInPending() {
    if (pendingCount_ == 0) return;
    const std::size_t channels = static_cast<std::size_t>(channelCount_);
    const std::size_t groups = std::min(channels, kIntakeGroupsPerWorker * workers_->Workers());
    workers_->Run(groups, [&](std::size_t group, std::size_t worker) {
        for (std::size_t c = group * channels / groups; c < (group + 1) * channels / groups; ++c)
            TakeInPendingChannel(c, worker);
    });
    pendingCount_ = 0;
}

void MathLib::TakeInPendingChannel(std::size_t c, std::size_t worker) {
    if (pendingCount_ == 0) return;
    TakeInChannel(c, pendingRows_.data(), pendingCount_, pendingHead_, intakeBlock_.data() + worker * kIntakeBlock);
}

// Channel c of a push through its chain into both stores, from slot `head` on.
void MathLib::TakeInChannel(std::size_t c, double* const* samples, std::size_t count, std::size_t head,
                            double* block) {
    const std::size_t capacity = rawUvArr_.capacity();
    double* microvolts = rawUvArr_.Channel(c);
    double* volts = rawArr_.Channel(c);
    std::size_t slot = head;
    for (std::size_t first = 0; first < count; first += kIntakeBlock) {
        const std::size_t length = std::min(kIntakeBlock, count - first);
        for (std::size_t n = 0; n < length; ++n) block[n] = samples[first + n][c] * kMicrovoltsPerVolt;
        if (useInternalFilters_) filters_[c].FilterBlock(block, static_cast<int32_t>(length));
        for (std::size_t n = 0; n < length; ++n) {
            microvolts[slot] = block[n];
            volts[slot] = block[n] / kMicrovoltsPerVolt;
            if (++slot == capacity) slot = 0;
        }
    }
}

// Once the store is full every logical index moves down by the samples of the
// call, so the window position falls by the whole count, also on the call
// during which the store became full.
void MathLib::UpdateWindowBookkeeping(bool storeFull, std::size_t storedCount, std::size_t pushedCount) {
    if (storeFull) {
        constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
        const int64_t drop = pushedCount > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())
                                 ? (int64_t{1} << 32)
                                 : static_cast<int64_t>(pushedCount);
        const int64_t end = static_cast<int64_t>(windowEnd_) - drop;
        windowEnd_ = static_cast<int32_t>(end < kLowest ? kLowest : end);
    }
    lastIndex_ = static_cast<int32_t>(storedCount) - 1;
    pushedSamples_ += static_cast<int64_t>(pushedCount);
}
