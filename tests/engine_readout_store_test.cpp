// The read-out stores keep the newest records, 200 band records and 150
// mental records: a host that drains late gets the tail of what a host
// draining after every processing call got.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine_test_support.h"
#include "test_signals.h"

using namespace EngineTest;

namespace {

// Passes when the records of tail are, byte for byte, the last ones of all. An empty tail passes
// too, so callers check its size first.
template <class Record>
::testing::AssertionResult IsTail(const std::vector<Record>& all, const std::vector<Record>& tail) {
    // Must come before the subtraction below, which is unsigned and would wrap round for a longer
    // tail.
    if (tail.size() > all.size()) return ::testing::AssertionFailure() << "longer than the whole";
    // With 300 records in all, a tail of 200 starts at record 100 and one of 150 at record 150.
    const std::size_t offset = all.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (std::memcmp(&all[offset + i], &tail[i], sizeof(Record)) != 0)
            return ::testing::AssertionFailure() << "record " << offset + i << " differs";
    }
    return ::testing::AssertionSuccess();
}

TEST(EngineReadOutStores, UndrainedStoresKeepTheNewestRecords) {
    // 3500 samples in pushes of ten: windows ending at 500, 510, ... 3490.
    constexpr std::size_t kSamples = 3500;
    constexpr std::size_t kWindows = 300;
    std::vector<std::vector<double>> signals;
    for (unsigned c = 0; c < 2; ++c) {
        // The second tone is 19 Hz on the first signal and 21 Hz on the second, so the two differ
        // in more than their noise.
        std::vector<double> x = Sampled({{10, 30e-6}, {19 + 2.0 * c, 15e-6}}, 250, 0, kSamples);
        const std::vector<double> noise = Noise(kSamples, 3 + c);
        for (std::size_t n = 0; n < kSamples; ++n) x[n] += 5e-6 * noise[n];
        signals.push_back(std::move(x));
    }
    for (bool bipolar : {true, false}) {
        SCOPED_TRACE(bipolar ? "bipolar" : "two channels");
        const MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(2);
        Engine late = Create(s);
        Engine eager = Create(s);
        ASSERT_TRUE(late && eager);
        std::vector<SpectralDataPercents> percents;
        std::vector<MentalData> mental;
        for (std::size_t first = 0; first < kSamples; first += 10) {
            // Both engines get the same pushes and processing calls; only the draining differs, so
            // any difference in the records comes from the stores.
            for (MathLib* e : {late.get(), eager.get()}) {
                PushSignals(e, bipolar, signals, first, 10);
                Process(e);
            }
            for (const SpectralDataPercents& r : DrainPercents(eager.get())) percents.push_back(r);
            for (const MentalData& r : DrainMental(eager.get())) mental.push_back(r);
        }
        // These counts also keep the indexing below in range.
        ASSERT_EQ(percents.size(), kWindows);
        ASSERT_EQ(mental.size(), kWindows);
        // The records differ from window to window (noise): a wrong slice shows.
        for (std::size_t i = kWindows - 200; i < kWindows; ++i) {
            // Starts at record 100, compared with record 99, so a slice shifted by one window
            // cannot match by chance.
            ASSERT_NE(percents[i].alpha, percents[i - 1].alpha) << i;
            ASSERT_NE(mental[i].instAlphaLevel, mental[i - 1].instAlphaLevel) << i;
        }

        // The sizes are read before the late engine's only drain, which empties both stores.
        EXPECT_EQ(PercentsSize(late.get()), 200);
        EXPECT_EQ(MentalSize(late.get()), 150);
        const std::vector<SpectralDataPercents> latePercents = DrainPercents(late.get());
        const std::vector<MentalData> lateMental = DrainMental(late.get());
        ASSERT_EQ(latePercents.size(), 200u);
        ASSERT_EQ(lateMental.size(), 150u);
        EXPECT_TRUE(IsTail(percents, latePercents));
        EXPECT_TRUE(IsTail(mental, lateMental));
        EXPECT_EQ(PercentsSize(late.get()), 0);
        EXPECT_EQ(MentalSize(late.get()), 0);
    }
}

}  // namespace
