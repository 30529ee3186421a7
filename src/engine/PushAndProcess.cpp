// Pushes that handle each window as soon as its last sample is stored: the
// samples go in chunks, each ending with the last sample of the next window,
// so every window is handled on the store a host pushing one sample at a time
// and processing after each would hand it, one sample earlier.
#include <algorithm>
#include <cstdint>

#include "engine/MathLib.h"

namespace Quelvan::Engine {
namespace {
// The records one window adds to each read-out store at most: the previous
// record repeated and its own (the first analysed window after a skip).
constexpr std::size_t kMostRecordsPerWindow = 2;
}  // namespace
}  // namespace Quelvan::Engine

using Quelvan::Engine::kMostRecordsPerWindow;

// Handles the pending windows and the one ending with the latest sample, then
// takes in the chunk up to the next window's last sample, until the samples run
// out, the limit is reached or a store lacks room (the window then waits for
// the next call).
template <class TakeIn>
void MathLib::PushAndProcess(std::size_t count, int32_t windowLimit, std::size_t* taken, TakeIn&& takeIn) {
    *taken = 0;
    int32_t handled = 0;
    for (;;) {
        for (;;) {
            const bool pending = WindowPending();
            if (!pending && !WindowCompleteAtLatestSample()) break;
            if (!RoomForWindow()) return;
            if (pending) {
                ProcessNextWindow();
            } else {
                ProcessWindowAtLatestSample();
            }
            if (windowLimit > 0 && ++handled >= windowLimit) return;
        }
        if (*taken == count) return;
        const std::size_t chunk = std::min(SamplesUntilNextWindow(), count - *taken);
        takeIn(*taken, chunk);
        *taken += chunk;
    }
}

Quelvan::Rejection MathLib::PushBipolarAndProcess(const BipolarSample* samples, std::size_t count,
                                                  int32_t windowLimit, std::size_t* taken) {
    if (const Quelvan::Rejection refused = CheckBipolarSamples(samples, count)) return refused;
    PushAndProcess(count, windowLimit, taken,
                   [&](std::size_t first, std::size_t chunk) { TakeInBipolar(samples + first, chunk); });
    return Quelvan::kDone;
}

Quelvan::Rejection MathLib::PushChannelsAndProcess(double* const* samples, std::size_t count, int32_t windowLimit,
                                                   std::size_t* taken) {
    if (const Quelvan::Rejection refused = CheckChannelSamples(samples, count)) return refused;
    PushAndProcess(count, windowLimit, taken,
                   [&](std::size_t first, std::size_t chunk) { TakeInChannels(samples + first, chunk); });
    return Quelvan::kDone;
}

// After a push of n samples the store holds n more samples past the window's
// end (UpdateWindowBookkeeping): while the store fills the count moves on by
// n, once it is full the window moves back by n. The next window's last sample
// is stored once that count reaches the step (WindowCompleteAtLatestSample).
// The push that fills the store moves the window back by its whole count
// although the count moved by less: the sample that fills it goes alone, as a
// host pushing one sample at a time pushes it.
std::size_t MathLib::SamplesUntilNextWindow() const {
    const std::size_t stored = bipolarMode_ ? rawUv_.size() : rawUvArr_.size();
    const int64_t distance = static_cast<int64_t>(stored) - windowEnd_;
    const std::size_t untilWindow = static_cast<std::size_t>(std::max<int64_t>(1, step_ - distance));
    if (stored == storeCapacity_) return untilWindow;
    const std::size_t beforeFilling = storeCapacity_ - 1 - stored;
    return beforeFilling == 0 ? 1 : std::min(untilWindow, beforeFilling);
}

bool MathLib::RoomForWindow() const {
    return bandAnalyzer_.PercentsOut().room() >= kMostRecordsPerWindow && windowLog_.Room() >= kMostRecordsPerWindow &&
           mentalEstimator_.MentalOut().room() >= kMostRecordsPerWindow;
}
