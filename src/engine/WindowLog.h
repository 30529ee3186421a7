#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/ReadOutDrain.h"
#include "engine/SampleRing.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// What became of a handled window (WindowInfo.state).
enum class WindowState : int32_t {
    Empty = 0,     // handled before it could be judged: an all-zero record
    Analysed = 1,  // its own record
    Held = 2,      // the previous record repeated
};

// WindowInfo.source of a record without an analysis (empty or held).
inline constexpr int32_t kNoSource = -1;

// The engine's flags after a window, one bit each (WindowInfo.flags).
struct WindowFlags {
    bool firstArtifacted;   // left side, or the analysis channel
    bool secondArtifacted;  // right side
    bool bothArtifacted;
    bool artifactedSequence;

    uint32_t Bits() const {
        return (firstArtifacted ? 1u : 0u) | (secondArtifacted ? 2u : 0u) | (bothArtifacted ? 4u : 0u) |
               (artifactedSequence ? 8u : 0u);
    }
};

// One WindowInfo per record of the band-fraction read-out store, appended with
// it; the capacity and the overflow rule are that store's, so both drain into
// aligned rows.
class WindowLog {
public:
    explicit WindowLog(std::size_t capacity) : records_(capacity) {}

    void Append(int64_t endSample, WindowState state, int32_t source, WindowFlags flags) {
        records_.push(WindowInfo{endSample, static_cast<int32_t>(state), source, flags.Bits(), 0});
    }

    // Drains the log (DrainReadOut).
    void Read(WindowInfo* out, int32_t* count) {
        DrainReadOut(records_, out, count, [](const WindowInfo& record) { return record; });
    }
    int32_t Size() const { return static_cast<int32_t>(records_.size()); }
    // The records the log takes before it overwrites an unread one.
    std::size_t Room() const { return records_.room(); }

private:
    SampleRing<WindowInfo> records_;
};

}  // namespace Quelvan::Engine
