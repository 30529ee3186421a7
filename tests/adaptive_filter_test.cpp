// The adaptive power-line canceller as a class: reference table, LMS step,
// energy-gated adaptation, the decimated block path and its edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "adaptive_test_support.h"
#include "filters/adaptive/AdaptiveFIRFilter.h"
#include "filters/builtin/BuiltinTexts.h"
#include "filters/fir/FIRFilter.h"
#include "golden/adaptive_lms_golden.h"

namespace {

using Quelvan::Filters::Adaptive::AdaptiveFIRFilter;
using Quelvan::Filters::Builtin::LowPass200Text;
using Quelvan::Filters::Fir::FIRFilter;

// Some EEG-like signal with a 50 Hz component, in arbitrary units.
std::vector<double> TestSignal(std::size_t n, double fs, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    const double pi = 3.141592653589793;
    std::vector<double> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        x[i] = std::sin(2 * pi * 10.0 * t) + 0.8 * std::sin(2 * pi * 50.0 * t + 0.4) + noise(rng);
    }
    return x;
}

TEST(AdaptiveFilter, FirstCallReturnsZeroWhateverTheInput) {
    for (double x : {0.0, 1.0, -3.5, 1e6}) {
        AdaptiveFIRFilter f(Param(10, 250, 50, 1.0, 0.01, 1));
        EXPECT_EQ(f.Filter(x), 0.0) << x;
    }
}

TEST(AdaptiveFilter, ReferenceTableHoldsTenHarmonicsOverTwoPeriods) {
    AdaptiveFIRFilter f(Param(10, 250, 50, 2.0, 0.01, 1));
    ASSERT_EQ(f.ReferenceLength(), 10);
    const std::vector<double>& ref = f.ReferenceTable();
    ASSERT_EQ(ref.size(), 10u);
    EXPECT_EQ(ref[0], 0.0);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int i = 0; i < 10; ++i) {
        long double expected = 0.0L;
        for (int m = 1; m <= 10; ++m) {
            const long double amplitude = 2.0L / (m <= 5 ? m : 6);
            expected += amplitude * std::sin(2.0L * pi * m * 50 * i / 250.0L);
        }
        EXPECT_NEAR(ref[i], static_cast<double>(expected), 1e-13) << "i = " << i;
        EXPECT_NEAR(ref[i], ref[(i + 5) % 10], 1e-13);  // 50 Hz repeats every 5 samples at 250 Hz
    }

    // L = ((fs div D) 2) div F in integers.
    struct Case {
        int32_t fs, f, d, length;
    };
    for (const Case& c : {Case{1000, 50, 1, 40}, Case{1000, 50, 16, 2}, Case{250, 60, 1, 8}, Case{16000, 50, 16, 40},
                          Case{250, 500, 1, 1}, Case{500, 60, 3, 5}}) {
        AdaptiveFIRFilter g(Param(4, c.fs, c.f, 1.0, 0.01, c.d));
        EXPECT_EQ(g.ReferenceLength(), c.length) << c.fs << " " << c.f << " " << c.d;
        EXPECT_EQ(g.HasErrorPreFilter(), c.d == 1 || c.d == 16);
    }
}

TEST(AdaptiveFilter, RefusesRecordsItCannotWorkWith) {
    const AdaptiveFIRParam good = Param(10, 250, 50, 1.0, 0.01, 1);
    EXPECT_NO_THROW(AdaptiveFIRFilter::CheckParam(good));
    for (const AdaptiveFIRParam& b : UnworkableRecords(good)) {
        EXPECT_THROW(AdaptiveFIRFilter::CheckParam(b), std::invalid_argument);
        EXPECT_THROW(AdaptiveFIRFilter f(b), std::invalid_argument);
    }
    EXPECT_NO_THROW(AdaptiveFIRFilter f(Param(10, 250, 500, 1.0, 0.01, 1)));  // L = 1
}

// Traces computed from the canceller's definition by
// tools/generate_lms_golden.py: its own reference table from the harmonic
// formula, the LMS recursion with the error high-pass (decimation 1) or the
// plain error (other decimations). Tolerance: 1e-12 of the larger of
// |expected| and 1 (the signal's scale); the canceller stays within 1e-13 of
// it here (double rounding, and the high-pass coefficients rounded to 16
// digits), while a wrong tap order, update or error path is off by far more.
TEST(AdaptiveFilter, EstimatesAndWeightsFollowTheLmsDefinition) {
    const auto close = [](double got, double expected) {
        return std::fabs(got - expected) <= 1e-12 * std::max(1.0, std::fabs(expected));
    };
    for (const LmsGolden::Trace& t : LmsGolden::kTraces) {
        SCOPED_TRACE(t.name);
        AdaptiveFIRFilter f(
            Param(t.taps, t.sampleRate, t.interferenceFrequency, t.amplitude, t.stepSize, t.decimation));
        ASSERT_EQ(f.ReferenceTable().size(), t.tableLength);
        for (std::size_t i = 0; i < t.tableLength; ++i) {
            EXPECT_PRED2(close, f.ReferenceTable()[i], t.table[i]) << "table " << i;
        }
        for (std::size_t n = 0; n < LmsGolden::kSamples; ++n) {
            ASSERT_PRED2(close, f.Filter(t.input[n]), t.estimates[n]) << "sample " << n;
        }
        ASSERT_EQ(f.Weights().size(), static_cast<std::size_t>(t.taps));
        for (std::size_t k = 0; k < f.Weights().size(); ++k) {
            EXPECT_PRED2(close, f.Weights()[k], t.weights[k]) << "weight " << k;
        }
    }
}

// A ramp of slope a has the smoothed difference 1.25 a everywhere, so a block
// energy of (1.25 a)^2.
std::vector<double> BlockWithEnergy(double energy, std::size_t length = 32) {
    const double slope = std::sqrt(energy) / 1.25;
    std::vector<double> block(length);
    for (std::size_t i = 0; i < length; ++i) block[i] = slope * static_cast<double>(i);
    return block;
}

void RunBlock(AdaptiveFIRFilter& f, std::vector<double> block) {
    int32_t count = static_cast<int32_t>(block.size());
    f.FilterBlock(block.data(), &count);
}

TEST(AdaptiveFilter, FreezeHoldsTheWeightsUntilTheNextBlockOfFiveOrMore) {
    AdaptiveFIRFilter f(Param(10, 250, 50, 1.0, 0.01, 1));
    const std::vector<double> x = TestSignal(400, 250.0, 3);
    for (int i = 0; i < 100; ++i) f.Filter(x[i]);
    f.FreezeWeights(true);
    EXPECT_FALSE(f.AdaptationEnabled());
    const std::vector<double> frozen = f.Weights();
    for (int i = 100; i < 200; ++i) f.Filter(x[i]);
    EXPECT_EQ(f.Weights(), frozen);
    for (int i = 200; i < 296; i += 4) {
        std::vector<double> block(x.begin() + i, x.begin() + i + 4);
        RunBlock(f, block);
    }
    EXPECT_EQ(f.Weights(), frozen);
    EXPECT_TRUE(f.EnergyHistory().empty());

    // A block of five: its energy is the only history entry, 2.5 E >= E.
    RunBlock(f, std::vector<double>(x.begin() + 296, x.begin() + 301));
    EXPECT_TRUE(f.AdaptationEnabled());
    EXPECT_NE(f.Weights(), frozen);
    f.FreezeWeights(false);
    EXPECT_TRUE(f.AdaptationEnabled());
}

TEST(AdaptiveFilter, EnergyTestSwitchesAdaptationWhateverFreezeSaid) {
    // Block energies in order, and whether the last block adapts. R is the
    // smallest mean of complete groups of four taken from the front of the
    // history (current block included), or of all entries while fewer than four.
    struct Case {
        std::vector<double> energies;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {{1.0}, true},
        {{1.0, 1.0, 11.0}, false},  // one group of three: 2.5 * 13/3 < 11
        {{1.0, 1.0, 9.0}, true},    // 2.5 * 11/3 >= 9
        {{1.0, 1.0, 1.0, 2.0}, true},
        {{1.0, 1.0, 1.0, 1.0, 2.6}, false},  // (1,1,1,1) counts, the 2.6 waits for its group
        {{100.0, 100.0, 100.0, 100.0, 1.0, 1.0, 1.0, 2.0}, true},   // R = 1.25
        {{100.0, 100.0, 100.0, 100.0, 1.0, 1.0, 1.0, 9.0}, false},  // R = 3 (the 100s are larger)
        {{2e6}, false},                          // a mean of 100000 or more does not count: R = 100000
        {{1e6, 1e6, 1e6, 1e6, 2e5}, true},       // R = 100000, 250000 >= 200000
        {{1e6, 1e6, 1e6, 1e6, 3e5}, false},      // 250000 < 300000
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        AdaptiveFIRFilter f(Param(10, 250, 50, 1.0, 0.01, 1));
        for (std::size_t i = 0; i < cases[c].energies.size(); ++i) {
            f.FreezeWeights(i % 2 == 0);  // whatever was said before the block
            RunBlock(f, BlockWithEnergy(cases[c].energies[i]));
        }
        EXPECT_EQ(f.AdaptationEnabled(), cases[c].enabled) << "case " << c;
    }
}

TEST(AdaptiveFilter, ConstantBlocksKeepTheLevelAtItsCeilingAndAdaptationOn) {
    AdaptiveFIRFilter f(Param(10, 250, 50, 1.0, 0.01, 1));
    for (int b = 0; b < 12; ++b) {
        f.FreezeWeights(true);
        RunBlock(f, std::vector<double>(25, 3.0 + b));
        EXPECT_TRUE(f.AdaptationEnabled()) << b;
    }
    for (double e : f.EnergyHistory()) EXPECT_EQ(e, 0.0);
    // With R at 100000, any block below 250000 adapts.
    RunBlock(f, BlockWithEnergy(240000.0));
    EXPECT_TRUE(f.AdaptationEnabled());
}

TEST(AdaptiveFilter, EnergyHistoryKeepsTheLatest200Blocks) {
    AdaptiveFIRFilter f(Param(4, 250, 50, 1.0, 0.01, 1));
    for (int b = 1; b <= 230; ++b) RunBlock(f, BlockWithEnergy(static_cast<double>(b), 8));
    ASSERT_EQ(f.EnergyHistory().size(), 200u);
    EXPECT_NEAR(f.EnergyHistory().front(), 31.0, 1e-9);
    EXPECT_NEAR(f.EnergyHistory().back(), 230.0, 1e-9);
}

TEST(AdaptiveFilter, DecimationOneBlockKeepsItsCountAndReturnsTheEstimates) {
    AdaptiveFIRFilter block(Param(10, 250, 50, 1.0, 0.01, 1));
    AdaptiveFIRFilter single(Param(10, 250, 50, 1.0, 0.01, 1));
    const std::vector<double> x = TestSignal(2500, 250.0, 11);
    for (std::size_t start = 0; start < x.size(); start += 250) {
        std::vector<double> data(x.begin() + start, x.begin() + start + 250);
        int32_t count = 250;
        block.FilterBlock(data.data(), &count);
        ASSERT_EQ(count, 250);
        single.FreezeWeights(!block.AdaptationEnabled());  // the block's energy decision
        for (std::size_t i = 0; i < data.size(); ++i) {
            ASSERT_EQ(data[i], single.Filter(x[start + i])) << start + i;
        }
    }
    EXPECT_EQ(block.Weights(), single.Weights());
}

// The decimated path modelled on whole streams: anti-alias filter, samples 0,
// 16, ... of each block (16 (C div 16) of them) through a per-sample canceller,
// upsampling with zeros, interpolation x16, and output n = raw[n] - up[n + 200].
class DecimatedModel {
public:
    explicit DecimatedModel(const AdaptiveFIRParam& p)
        : canceller_(p), antiAlias_(LowPass200Text()), interpolation_(LowPass200Text()) {}

    // The energy decision the canceller under test took for the block.
    void SetAdaptation(bool enabled) { canceller_.FreezeWeights(!enabled); }

    std::vector<double> Block(const std::vector<double>& block) {
        const std::size_t c = block.size();
        std::vector<double> filtered(c);
        for (std::size_t i = 0; i < c; ++i) filtered[i] = antiAlias_.Filter(block[i]);
        for (std::size_t j = 0; j < c; ++j) {
            double upsampled = 0.0;
            if (j % 16 == 0 && j < c / 16 * 16) upsampled = canceller_.Filter(filtered[j]);
            up_.push_back(16.0 * interpolation_.Filter(upsampled));
            raw_.push_back(block[j]);
        }
        std::vector<double> out;
        while (next_ + 200 < raw_.size()) {
            out.push_back(raw_[next_] - up_[next_ + 200]);
            ++next_;
        }
        return out;
    }

private:
    AdaptiveFIRFilter canceller_;
    FIRFilter antiAlias_;
    FIRFilter interpolation_;
    std::vector<double> raw_;
    std::vector<double> up_;
    std::size_t next_ = 0;
};

TEST(AdaptiveFilter, DecimatedBlocksReturnTheDelayedInputMinusTheEstimate) {
    const AdaptiveFIRParam p = Param(8, 16000, 50, 1.0, 0.002, 16);
    // Block lengths: the usual case, lengths that are not multiples of 16, and
    // first blocks of 200 samples or fewer that only fill the output delay line.
    const std::vector<std::vector<int32_t>> plans = {
        {1600, 1600, 1600},
        {1000, 37, 480, 5, 333},
        {150, 30, 20, 1600},
        {200, 320, 16},
        {201, 199, 64},
    };
    const std::vector<double> x = TestSignal(6000, 16000.0, 5);
    for (const std::vector<int32_t>& plan : plans) {
        AdaptiveFIRFilter f(p);
        DecimatedModel model(p);
        std::size_t at = 0;
        std::int64_t given = 0;
        for (int32_t length : plan) {
            const std::vector<double> raw(x.begin() + at, x.begin() + at + length);
            std::vector<double> data = raw;
            data.push_back(-12345.0);  // beyond the block: must stay
            int32_t count = length;
            f.FilterBlock(data.data(), &count);
            given += length;
            model.SetAdaptation(f.AdaptationEnabled());
            const std::vector<double> expected = model.Block(raw);
            ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "block at " << at;
            ASSERT_EQ(count, static_cast<int32_t>(std::min<std::int64_t>(length, std::max<std::int64_t>(0, given - 200))));
            for (int32_t i = 0; i < count; ++i) ASSERT_EQ(data[i], expected[i]) << "block at " << at << ", i " << i;
            ASSERT_EQ(data[length], -12345.0);
            at += length;
        }
    }
}

TEST(AdaptiveFilter, DecimatedFirstBlockOf1600ComesBackWith1400) {
    AdaptiveFIRFilter f(Param(10, 1000, 50, 1.0, 0.01, 16));
    const std::vector<double> x = TestSignal(3200, 1000.0, 9);
    std::vector<double> data(x.begin(), x.begin() + 1600);
    int32_t count = 1600;
    f.FilterBlock(data.data(), &count);
    EXPECT_EQ(count, 1400);
    data.assign(x.begin() + 1600, x.end());
    count = 1600;
    f.FilterBlock(data.data(), &count);
    EXPECT_EQ(count, 1600);
}

TEST(AdaptiveFilter, ClearedCancellerEstimatesZeroAndLeavesDecimatedBlocksAlone) {
    const std::vector<double> x = TestSignal(64, 250.0, 1);
    for (int32_t decimation : {1, 16}) {
        AdaptiveFIRFilter f(Param(10, 4000, 50, 1.0, 0.01, decimation));
        for (int i = 0; i < 100; ++i) f.Filter(x[i % 64]);
        f.ClearParams();
        EXPECT_EQ(f.TapCount(), 0u);
        EXPECT_TRUE(f.Weights().empty());
        EXPECT_TRUE(f.ReferenceTable().empty());
        EXPECT_EQ(f.Filter(1.0), 0.0);
        f.Reset();
        std::vector<double> data = x;
        int32_t count = 64;
        f.FilterBlock(data.data(), &count);
        EXPECT_EQ(count, 64);
        if (decimation == 16) {
            EXPECT_EQ(data, x);  // nothing to subtract, no delay
        } else {
            EXPECT_EQ(data, std::vector<double>(64, 0.0));  // estimates of a filter without taps
        }
        count = 3;
        f.FilterBlock(data.data(), &count);
        EXPECT_EQ(count, 3);
    }
}

TEST(AdaptiveFilter, ResetClearsOnlyTheReferenceDelayLine) {
    AdaptiveFIRFilter f(Param(5, 250, 50, 1.0, 0.05, 2));  // no pre-filter: e = x - y
    const std::vector<double> x = TestSignal(37, 250.0, 4);
    for (double v : x) f.Filter(v);
    const std::vector<double> weights = f.Weights();
    f.Reset();
    EXPECT_EQ(f.Weights(), weights);
    // Only the newest reference value (index 37 mod 5 = 2) is left in the line.
    f.FreezeWeights(true);
    EXPECT_EQ(f.Filter(0.0), 0.0 + f.ReferenceTable()[2] * weights[0]);
}

}  // namespace
