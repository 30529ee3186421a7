// The engine's circular store and the window copy that reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/ChannelStore.h"
#include "engine/RingWindow.h"
#include "engine/SampleRing.h"

using Quelvan::Engine::ChannelStore;
using Quelvan::Engine::CopyRingWindow;
using Quelvan::Engine::SampleRing;

namespace {

SampleRing<int> RingOf(std::initializer_list<int> pushes) {
    SampleRing<int> ring(3);
    for (int v : pushes) ring.push(v);
    return ring;
}

TEST(SampleRing, LogicalIndexingAcrossTheWrap) {
    struct Case {
        std::initializer_list<int> pushes;
        std::size_t size;
        bool full;
        std::vector<int> atZeroToThree;  // at(0) .. at(3); 0 is the spare element
    };
    const Case cases[] = {
        {{}, 0, false, {0, 0, 0, 0}},
        {{1, 2}, 2, false, {1, 2, 0, 0}},
        {{1, 2, 3}, 3, true, {1, 2, 3, 0}},
        {{1, 2, 3, 4}, 3, true, {2, 3, 4, 0}},
        {{1, 2, 3, 4, 5, 6, 7}, 3, true, {5, 6, 7, 0}},
    };
    for (const Case& c : cases) {
        SampleRing<int> ring = RingOf(c.pushes);
        EXPECT_EQ(ring.size(), c.size);
        EXPECT_EQ(ring.full(), c.full);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(ring.at(i), c.atZeroToThree[i]) << "at(" << i << ")";
        for (std::size_t i = 0; i < c.size; ++i) {
            EXPECT_EQ(ring.slots()[(ring.oldestSlot() + i) % 3], c.atZeroToThree[i]) << "slot of " << i;
        }
        // A negative 32-bit index widened is out of range.
        EXPECT_EQ(ring.at(static_cast<std::size_t>(static_cast<int32_t>(-1))), 0);
    }
}

TEST(SampleRing, ResetForgetsTheRangeAndWritesSlotZeroNext) {
    SampleRing<int> ring = RingOf({1, 2, 3, 4});
    ring.reset();
    EXPECT_EQ(ring.size(), 0u);
    EXPECT_FALSE(ring.full());
    EXPECT_EQ(ring.at(0), 0);
    ring.push(9);
    EXPECT_EQ(ring.slots()[0], 9);
    EXPECT_EQ(ring.at(0), 9);
}

// The window copy must read exactly what at() reads, positions outside the
// stored range as 0, for every start and length around the stored range.
TEST(RingWindow, MatchesLogicalIndexingForEveryStartAndLength) {
    for (int pushes : {0, 2, 5, 7, 8, 13}) {
        SampleRing<double> ring(5);
        for (int v = 1; v <= pushes; ++v) ring.push(v);
        for (int64_t first = -8; first <= 8; ++first) {
            for (std::size_t count = 0; count <= 12; ++count) {
                std::vector<double> out(count + 1, -1.0);
                CopyRingWindow(ring, first, count, out.data(), [](double v) { return v; });
                for (std::size_t i = 0; i < count; ++i) {
                    const int64_t logical = first + static_cast<int64_t>(i);
                    const double expected = logical < 0 ? 0.0 : ring.at(static_cast<std::size_t>(logical));
                    ASSERT_EQ(out[i], expected) << pushes << " pushes, first " << first << ", i " << i;
                }
                ASSERT_EQ(out[count], -1.0) << "wrote past the window";
            }
        }
    }
}

// A store of per-sample arrays: the spare element is a null pointer, and a
// window reaching before the oldest sample reads 0 there without touching it.
TEST(RingWindow, EmptyPositionsOfAPointerStoreReadZero) {
    SampleRing<std::unique_ptr<double[]>> ring(4);
    for (int v = 1; v <= 6; ++v) {
        std::unique_ptr<double[]> sample(new double[2]{static_cast<double>(v), -static_cast<double>(v)});
        ring.push(std::move(sample));
    }
    std::vector<double> out(10);
    CopyRingWindow(ring, -3, out.size(), out.data(), [](const std::unique_ptr<double[]>& s) { return s[1]; });
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, -3, -4, -5, -6, 0, 0, 0}));
}

// A store of three channels filled by advances of different sizes (one
// longer than the store): every channel keeps its own newest values, and a
// window of one channel reads what the logical indexing reads, 0 outside.
TEST(ChannelStore, ChannelWindowsMatchLogicalIndexing) {
    auto value = [](std::size_t sample, std::size_t c) { return static_cast<double>(sample) + 0.25 * c; };
    for (const std::vector<std::size_t>& advances :
         std::vector<std::vector<std::size_t>>{{}, {3}, {5}, {4, 3}, {2, 2, 2, 2}, {12}, {7, 1}}) {
        ChannelStore store(3, 5);
        std::size_t pushed = 0;
        for (std::size_t count : advances) {
            for (std::size_t c = 0; c < 3; ++c) {
                double* ring = store.Channel(c);
                for (std::size_t n = 0; n < count; ++n) ring[(store.position().head() + n) % 5] = value(pushed + n, c);
            }
            store.Advance(count);
            pushed += count;
        }
        const std::size_t stored = std::min<std::size_t>(pushed, 5);
        ASSERT_EQ(store.size(), stored);
        for (std::size_t c = 0; c < 3; ++c) {
            for (std::size_t i = 0; i < stored; ++i) ASSERT_EQ(store.at(i, c), value(pushed - stored + i, c));
            EXPECT_EQ(store.at(stored, c), 0.0);
            for (int64_t first = -7; first <= 7; ++first) {
                for (std::size_t count = 0; count <= 12; ++count) {
                    std::vector<double> out(count + 1, -1.0);
                    store.CopyWindow(c, first, count, out.data());
                    for (std::size_t i = 0; i < count; ++i) {
                        const int64_t logical = first + static_cast<int64_t>(i);
                        const double expected = logical < 0 ? 0.0 : store.at(static_cast<std::size_t>(logical), c);
                        ASSERT_EQ(out[i], expected) << pushed << " pushed, first " << first << ", i " << i;
                    }
                    ASSERT_EQ(out[count], -1.0) << "wrote past the window";
                }
            }
        }
    }
}

}  // namespace
