/*
 * Drives a MentalEstimator directly, without an engine, and checks its numbers against values
 * worked out by hand. Band records go in as a history ring. ComputeLevels turns the newest of them
 * into a current record and appends a smoothed one to the read-out store, which Average reads and
 * ReadMental drains. Calibration is a separate path: StartCalibration, then one CalibrationStep
 * per window until the set length is reached. The relative levels stay zero until such a run has
 * finished. The constructor takes windows per second, windows to average and calibration length in
 * windows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/MentalEstimator.h"

namespace {

using Quelvan::Engine::BandValues;
using Quelvan::Engine::MentalEstimator;
using History = Quelvan::Engine::SampleRing<BandValues>;

// Compares bytes, not values, so 0.0 and -0.0 count as different and no rounding is tolerated.
bool Same(const MentalData& a, const MentalData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
const MentalData kZeros{};

// A history holding `count` copies of one band record.
History Filled(const BandValues& record, int count) {
    // Callers here ask for at most 50 copies, fewer than the 100 the ring is built with.
    History h(100);
    for (int i = 0; i < count; ++i) h.push(record);
    return h;
}

// Calibrates a one-window run on one (alpha, beta) pair.
void CalibrateOn(MentalEstimator& m, double alpha, double beta) {
    // A length of 1 lets the single step below finish the run. A failed ASSERT leaves only this
    // helper, not the test that called it.
    ASSERT_TRUE(m.SetCalibrationLength(1));
    m.StartCalibration();
    m.CalibrationStep(alpha, beta);
    ASSERT_TRUE(m.CalibrationFinished());
}

TEST(EngineMental, CalibrationOf200Windows) {
    MentalEstimator m(25, 25, 200);
    EXPECT_EQ(m.CalibrationLength(), 200);
    m.StartCalibration();
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    double sumAlpha = 0, sumBeta = 0;
    for (int n = 1; n <= 200; ++n) {
        double alpha = share(rng), beta = share(rng);
        // The window still counts towards the 200, so it pulls the mean down instead of being left
        // out.
        if (n == 7) alpha = beta = 0.0;  // counts as (0, 0)
        if (alpha + beta > 0) {
            // Pairs are normalised before they are averaged, so a window with large values weighs
            // no more than one with small values.
            sumAlpha += alpha / (alpha + beta);
            sumBeta += beta / (alpha + beta);
        }
        ASSERT_TRUE(m.Calibrating());
        m.CalibrationStep(alpha, beta);
        if (n == 1) {
            EXPECT_EQ(m.CalibrationPercents(), 0);
        }
        if (n == 2) {
            EXPECT_EQ(m.CalibrationPercents(), 1);
        }
        if (n < 200) {
            // Percentages are truncated: window 199 of 200 gives 99, and 100 appears only once the
            // run is over.
            EXPECT_EQ(m.CalibrationPercents(), n / 2);
            EXPECT_FALSE(m.CalibrationFinished());
        }
    }
    EXPECT_EQ(m.CalibrationPercents(), 100);
    EXPECT_FALSE(m.Calibrating());
    EXPECT_TRUE(m.CalibrationFinished());
    EXPECT_NEAR(m.Calibration().alpha, sumAlpha / 200, 1e-15);
    EXPECT_NEAR(m.Calibration().beta, sumBeta / 200, 1e-15);

    // A second run starts from slot 0 again; the earlier values hold until it ends.
    m.StartCalibration();
    m.CalibrationStep(0.5, 0.5);
    EXPECT_EQ(m.CalibrationPercents(), 0);
    EXPECT_NEAR(m.Calibration().alpha, sumAlpha / 200, 1e-15);
    EXPECT_TRUE(m.CalibrationFinished());
}

TEST(EngineMental, RelativeLevels) {
    // The expected levels are the excess over the calibration share, scaled by its distance to a
    // ceiling of 0.85 for beta and 0.95 for alpha. Row one gives (0.9 - 0.6) / (0.85 - 0.6) = 120
    // percent, row three (0.7 - 0.4) / (0.95 - 0.4). Values below the calibration give 0, and so
    // does a calibration share on its ceiling, where the divisor would be zero. In the last row a
    // zero alpha calibration gives 0 although alpha is above it.
    struct Case {
        double calAlpha, calBeta;  // calibration shares (alpha + beta = 1)
        double alpha, beta;        // history fractions
        double relBeta, relAlpha;
    };
    const Case cases[] = {
        {0.4, 0.6, 0.1, 0.9, 120.0, 0.0},             // not limited to 100
        {0.15, 0.85, 0.1, 0.9, 0.0, 0.0},             // calBeta exactly 0.85
        {0.4, 0.6, 0.7, 0.3, 0.0, 0.3 / 0.55 * 100},  // alpha above its calibration
        {0.05, 0.95, 0.5, 0.5, 0.0, 0.45 / 0.9 * 100},  // beta below its calibration
        {0.95, 0.05, 0.97, 0.03, 0.0, 0.0},           // calAlpha exactly 0.95
        {0.0, 1.0, 0.2, 0.8, 0.0, 0.0},               // calAlpha 0; beta below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.calAlpha << "/" << c.calBeta);
        MentalEstimator m(25, 5, 200);
        CalibrateOn(m, c.calAlpha, c.calBeta);
        // Exact equality matters here: the rows at 0.85 and 0.95 test the ceilings only if no
        // rounding moves the shares.
        ASSERT_EQ(m.Calibration().alpha, c.calAlpha);
        ASSERT_EQ(m.Calibration().beta, c.calBeta);
        m.ComputeLevels(Filled({0, 0.05, c.alpha, c.beta, 0.1}, 5));
        EXPECT_NEAR(m.Current().relBetaLevel, c.relBeta, 1e-9);
        EXPECT_NEAR(m.Current().relAlphaLevel, c.relAlpha, 1e-9);
    }
}

TEST(EngineMental, InstantLevels) {
    struct Case {
        bool estimationMode;
        BandValues record;
        double instBeta, instAlpha;
    };
    // With the mode on, beta is its excess over alpha relative to beta: (0.4 - 0.2) / 0.4 = 50,
    // while (0.2 - 0.6) / 0.2 = -200 is raised to 0. With it off, both are plain shares of alpha +
    // beta, and a sum of zero gives 0.
    const Case cases[] = {
        {true, {0, 0.1, 0.2, 0.4, 0.3}, 50.0, 0.2 / 0.6 * 100},
        {false, {0, 0.1, 0.2, 0.4, 0.3}, 0.4 / 0.6 * 100, 0.2 / 0.6 * 100},
        {true, {0, 0.1, 0.6, 0.2, 0.1}, 0.0, 100.0},  // -200 and 150, clamped
        {true, {0, 0.0, 0.0, 0.0, 1.0}, 0.0, 0.0},                                   // guarded divisions
        {false, {0, 0.5, 0.0, 0.0, 0.5}, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        MentalEstimator m(25, 5, 200);
        m.SetMentalEstimationMode(c.estimationMode);
        m.ComputeLevels(Filled(c.record, 7));
        EXPECT_NEAR(m.Current().instBetaLevel, c.instBeta, 1e-12);
        EXPECT_NEAR(m.Current().instAlphaLevel, c.instAlpha, 1e-12);
        EXPECT_EQ(m.Current().relBetaLevel, 0.0);  // no calibration yet
        EXPECT_EQ(m.Current().relAlphaLevel, 0.0);
    }
}

TEST(EngineMental, LevelsAreMeansOverNewestRecords) {
    MentalEstimator m(25, 3, 200);
    History h(100);
    h.push({0, 0.9, 0.05, 0.05, 0});  // older than the newest three: ignored
    h.push({0, 0.1, 0.2, 0.4, 0.3});
    h.push({0, 0.1, 0.1, 0.5, 0.3});
    h.push({0, 0.1, 0.3, 0.3, 0.3});
    // The newest three average to alpha 0.2 and beta 0.4, hence 0.4 / 0.6. Including the oldest
    // record would give about 65.8 instead of 66.7.
    m.ComputeLevels(h);
    EXPECT_NEAR(m.Current().instBetaLevel, 0.4 / 0.6 * 100, 1e-12);
}

TEST(EngineMental, ZerosUntilHistoryHoldsAverageWindows) {
    MentalEstimator m(25, 50, 200);
    CalibrateOn(m, 0.5, 0.5);
    for (int n = 1; n <= 50; ++n) {
        m.ComputeLevels(Filled({0, 0.1, 0.2, 0.6, 0.1}, n));
        if (n < 50) {
            ASSERT_TRUE(Same(m.Current(), kZeros)) << n;
            // Calls made too early still append a record, so the read-out store keeps step with
            // the windows.
            ASSERT_TRUE(Same(m.MentalOut().at(m.MentalOut().size() - 1), kZeros)) << n;
        }
    }
    EXPECT_GT(m.Current().instBetaLevel, 0.0);
    EXPECT_GT(m.Current().relBetaLevel, 0.0);
}

// Instant records that differ from window to window.
std::vector<MentalData> ComputeDistinct(MentalEstimator& m, int count) {
    std::vector<MentalData> records;
    for (int w = 0; w < count; ++w) {
        // The remainder moves by 3 (modulo 17) per window, so values repeat only after 17 windows,
        // longer than the longest smoothing span of 12. Beta runs from 0.1 to about 0.85.
        const double beta = 0.1 + 0.8 * ((w * 37) % 17) / 17.0;
        m.ComputeLevels(Filled({0, 0.1, 1 - beta, beta, 0}, 1));
        records.push_back(m.Current());
    }
    return records;
}

TEST(EngineMental, SmoothingAveragesHalfASecond) {
    // Half of an odd rate is rounded down: 25 windows per second smooth over 12 records, 5 over 2.
    for (const auto& [winFreq, n] : {std::pair{25, 12}, std::pair{5, 2}, std::pair{10, 5}}) {
        SCOPED_TRACE(winFreq);
        MentalEstimator m(winFreq, 1, 200);
        const std::vector<MentalData> records = ComputeDistinct(m, 30);
        ASSERT_EQ(m.MentalOut().size(), 30u);
        for (int w = 0; w < 30; ++w) {
            const MentalData& out = m.MentalOut().at(static_cast<std::size_t>(w));
            // Until n records exist, the instant record is passed on unsmoothed rather than
            // averaged over fewer.
            if (w + 1 < n) {
                EXPECT_TRUE(Same(out, records[static_cast<std::size_t>(w)])) << w;
                continue;
            }
            double instBeta = 0, instAlpha = 0;
            for (int j = w + 1 - n; j <= w; ++j) {
                instBeta += records[static_cast<std::size_t>(j)].instBetaLevel;
                instAlpha += records[static_cast<std::size_t>(j)].instAlphaLevel;
            }
            EXPECT_NEAR(out.instBetaLevel, instBeta / n, 1e-12) << w;
            EXPECT_NEAR(out.instAlphaLevel, instAlpha / n, 1e-12) << w;
        }
    }
}

TEST(EngineMental, EmptyAndRepeatedRecords) {
    MentalEstimator m(10, 1, 200);
    const MentalData last = ComputeDistinct(m, 1)[0];
    m.RepeatLast();
    EXPECT_TRUE(Same(m.MentalHistory().at(1), last));
    m.AppendEmpty();
    EXPECT_TRUE(Same(m.MentalHistory().at(2), kZeros));
    EXPECT_TRUE(Same(m.Current(), kZeros));
}

TEST(EngineMental, AverageOfReadOutStore) {
    MentalEstimator m(4, 1, 200);  // smoothing over 2 records
    ComputeDistinct(m, 6);
    const MentalData current = m.Current();
    // Zero, negative and more than the 6 stored records all fall back to the current, unsmoothed
    // record.
    for (int32_t count : {0, 7, 100, -1}) EXPECT_TRUE(Same(m.Average(count), current)) << count;
    for (int32_t count : {1, 3, 6}) {
        double instBeta = 0;
        // Takes the newest records, which are already smoothed: a count of 3 averages indices 3 to
        // 5.
        for (int i = 6 - count; i < 6; ++i) instBeta += m.MentalOut().at(static_cast<std::size_t>(i)).instBetaLevel;
        EXPECT_NEAR(m.Average(count).instBetaLevel, instBeta / count, 1e-12) << count;
    }
    EXPECT_EQ(m.MentalSize(), 6);  // nothing discarded
}

TEST(EngineMental, ReadOutDrainRules) {
    struct Case {
        int32_t requested, returned, left;
    };
    // A positive request hands out the oldest records and empties the store, even when it asked
    // for fewer: 2 of 4 drops the other two. Zero leaves the store alone. A negative request
    // writes nothing and keeps its count, yet still empties the store.
    const Case cases[] = {{2, 2, 0}, {4, 4, 0}, {9, 4, 0}, {0, 0, 4}, {-3, -3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        MentalEstimator m(2, 1, 200);  // smoothing over 1 record: out = instant records
        const std::vector<MentalData> records = ComputeDistinct(m, 4);
        // Marks untouched slots, so a write past the returned count shows up.
        const MentalData sentinel{-1, -1, -1, -1};
        std::vector<MentalData> out(10, sentinel);
        int32_t count = c.requested;
        m.ReadMental(out.data(), &count);
        EXPECT_EQ(count, c.returned);
        EXPECT_EQ(m.MentalSize(), c.left);
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(Same(out[static_cast<std::size_t>(i)], i < c.returned ? records[static_cast<std::size_t>(i)] : sentinel))
                << i;
        }
    }
}

TEST(EngineMental, CalibrationLengthChangedDuringRun) {
    MentalEstimator m(25, 5, 10);
    m.StartCalibration();
    for (int i = 0; i < 5; ++i) m.CalibrationStep(0.5, 0.5);
    EXPECT_EQ(m.CalibrationPercents(), 50);

    // Below the counter: the run cannot finish.
    ASSERT_TRUE(m.SetCalibrationLength(3));
    // These ten pairs are neither counted nor kept; the counter stays at 5.
    for (int i = 0; i < 10; ++i) m.CalibrationStep(0.5, 0.5);
    EXPECT_TRUE(m.Calibrating());
    EXPECT_FALSE(m.CalibrationFinished());
    EXPECT_EQ(m.CalibrationPercents(), 50);

    // Raised again: the counter carries on over fresh zero pairs.
    ASSERT_TRUE(m.SetCalibrationLength(8));
    for (int i = 0; i < 3; ++i) m.CalibrationStep(0.25, 0.75);
    EXPECT_TRUE(m.CalibrationFinished());
    EXPECT_FALSE(m.Calibrating());
    EXPECT_EQ(m.CalibrationPercents(), 100);
    // Changing the length cleared the five earlier pairs, so only three times 0.25 is summed, yet
    // the divisor is 8. Had they been kept, alpha would be 3.25 / 8.
    EXPECT_EQ(m.Calibration().alpha, 0.75 / 8);
    EXPECT_EQ(m.Calibration().beta, 2.25 / 8);

    // A length equal to the counter finishes at the next window without adding it.
    m.StartCalibration();
    for (int i = 0; i < 4; ++i) m.CalibrationStep(0.5, 0.5);
    ASSERT_TRUE(m.SetCalibrationLength(4));
    m.CalibrationStep(1.0, 0.0);
    EXPECT_FALSE(m.Calibrating());
    // Zero shows both that the four pairs were cleared by the new length and that the finishing
    // pair (1, 0) was not added.
    EXPECT_EQ(m.Calibration().alpha, 0.0);
}

TEST(EngineMental, CalibrationLengthRefusedWithoutChange) {
    MentalEstimator m(25, 5, 200);
    m.StartCalibration();
    m.CalibrationStep(0.5, 0.5);
    // An accepted length clears the collected pairs, so a refused one must return before touching
    // them as well as the length.
    for (int32_t windows : {0, -1, -200}) {
        EXPECT_FALSE(m.SetCalibrationLength(windows));
        EXPECT_EQ(m.CalibrationLength(), 200);
    }
    for (int i = 0; i < 199; ++i) m.CalibrationStep(0.2, 0.8);
    EXPECT_TRUE(m.CalibrationFinished());
    // Losing the first pair would give 0.796 instead of 0.7985.
    EXPECT_NEAR(m.Calibration().beta, (0.5 + 199 * 0.8) / 200, 1e-15);  // the first pair was kept
}

}  // namespace
