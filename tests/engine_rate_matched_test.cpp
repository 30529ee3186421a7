// The engine's internal chains designed for its own rate
// (MathLibSetRateMatchedFilters): the designs against the fixed texts, the
// filters left out near half the rate, the rebuilds, the gains at 160 Hz, and
// the engine on real EEG (PhysioNet EEGMMIDB subject 1, 160 Hz, eyes closed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "engine_test_view.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/builtin/CleaningFilters.h"
#include "iir_response.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;
namespace Builtin = Quelvan::Filters::Builtin;

namespace {

bool SetRateMatched(MathLib* e, bool on) {
    OpStatus status;
    return Succeeded(MathLibSetRateMatchedFilters(e, on, &status), status);
}

bool SetWaves(MathLib* e, int32_t delta, int32_t gamma) {
    OpStatus status;
    return Succeeded(MathLibSetZeroSpectWaves(e, false, delta, 1, 1, 1, gamma, &status), status);
}

MathLibSetting AtRate(int32_t rate) {
    MathLibSetting s = BipolarEngine();
    s.samplingRate = rate;
    s.processWinFreq = 16;
    s.fftWindow = 2 * rate;
    return s;
}

// The coefficients of one filter of the engine's first chain.
Quelvan::Filters::IirCoefficients CoefficientsOf(const Quelvan::Filters::FilterChain::OwnedFilter& f) {
    return Quelvan::Filters::ReadIirCoefficientText(Quelvan::Filters::FilterFromHandle(f.get())->SourceText());
}

// Steady-state gain of the engine's first chain for a sine of hz: the product
// of its filters' responses.
double ChainGain(const MathLib& e, int32_t rate, double hz) {
    long double gain = 1.0L;
    for (const auto& f : MathLibTestView::Filters(e).at(0).Filters()) {
        gain *= std::abs(QuelvanTest::IirResponse(CoefficientsOf(f), 2.0L * kPi * hz / rate));
    }
    return static_cast<double>(gain);
}

// Sections ordered by a1 (distinct in every cleaning filter), so that designs listing the same
// sections in another order compare equal.
std::vector<Quelvan::Filters::IirSection> Sorted(std::vector<Quelvan::Filters::IirSection> sections) {
    std::sort(sections.begin(), sections.end(), [](const auto& x, const auto& y) {
        return x.secondOrder != y.secondOrder ? x.secondOrder < y.secondOrder : x.a1 < y.a1;
    });
    return sections;
}

// Designed for 250 Hz, each cleaning filter is its fixed text again: the same
// gain and sections (the band-stops' texts list them in another order).
TEST(RateMatchedFilters, DesignsAt250HzAreTheFixedTexts) {
    for (const Builtin::CleaningFilter& filter :
         {Builtin::kCleaningBandStop50, Builtin::kCleaningBandStop60, Builtin::kCleaningBandStopQuarterRate,
          Builtin::kCleaningHighPassRemovingDelta, Builtin::kCleaningHighPassKeepingDelta,
          Builtin::kCleaningLowPassRemovingGamma, Builtin::kCleaningLowPassKeepingGamma}) {
        SCOPED_TRACE(filter.fixed.name);
        const auto design = Builtin::DesignForRate(filter, 250.0);
        ASSERT_TRUE(design.has_value());
        const auto fixed = Quelvan::Filters::ReadIirCoefficientText(filter.fixed.text);
        EXPECT_NEAR(*design->gain, *fixed.gain, 1e-11);
        const auto got = Sorted(design->sections), want = Sorted(fixed.sections);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].secondOrder, want[i].secondOrder);
            EXPECT_NEAR(got[i].b1, want[i].b1, 1e-11) << i;
            EXPECT_NEAR(got[i].b2, want[i].b2, 1e-11) << i;
            EXPECT_NEAR(got[i].a1, want[i].a1, 1e-11) << i;
            EXPECT_NEAR(got[i].a2, want[i].a2, 1e-11) << i;
        }
    }
}

// The chain holds the filters whose -3 dB points lie below half the rate:
// the 50 Hz band-stop from 111 Hz on (upper edge 55.12 Hz), the 60 Hz one from
// 126 Hz (62.51 Hz), the 30 and 50 Hz low-passes from 61 and 101 Hz, the
// 6.63 Hz high-pass from 14 Hz. Later wave switches keep the choice.
TEST(RateMatchedFilters, LeaveOutFiltersReachingHalfTheRate) {
    struct Case {
        int32_t rate, delta, gamma;
        std::size_t filters;
    };
    const Case cases[] = {
        {100, 0, 0, 3}, {100, 1, 1, 2}, {110, 0, 0, 3}, {111, 0, 0, 4}, {125, 0, 0, 4}, {126, 0, 0, 5},
        {160, 0, 0, 5}, {160, 1, 1, 5}, {60, 0, 0, 2},  {61, 0, 0, 3},  {13, 0, 0, 1},  {14, 0, 0, 2},
    };
    for (const Case& c : cases) {
        MathLibSetting s = AtRate(c.rate);
        s.processWinFreq = 5;
        Engine e = Create(s);
        ASSERT_TRUE(e);
        ASSERT_TRUE(SetRateMatched(e.get(), true));
        ASSERT_TRUE(SetWaves(e.get(), c.delta, c.gamma));
        for (const auto& chain : MathLibTestView::Filters(*e)) {
            EXPECT_EQ(chain.Filters().size(), c.filters) << c.rate << " Hz, waves " << c.delta << "/" << c.gamma;
        }
    }
}

// Switching rebuilds the chains with clear state, either way: zeros pushed
// right after the switch come out as exact zeros.
TEST(RateMatchedFilters, SwitchingRebuildsTheChainsWithClearState) {
    for (bool on : {true, false}) {
        Engine e = Create(AtRate(160));
        ASSERT_TRUE(e);
        if (!on) {
            ASSERT_TRUE(SetRateMatched(e.get(), true));
        }
        Push(e.get(), Stereo({{10, 50e-6}}, {{12, 50e-6}}, 160, 0, 160));
        ASSERT_TRUE(SetRateMatched(e.get(), on));
        Push(e.get(), std::vector<BipolarSample>(5, BipolarSample{0.0, 0.0}));
        const auto& pairs = MathLibTestView::RawPairs(*e);
        for (std::size_t n = 160; n < 165; ++n) {
            EXPECT_EQ(pairs.at(n).left, 0.0) << on;
            EXPECT_EQ(pairs.at(n).right, 0.0) << on;
        }
    }
}

// At 160 Hz the matched chain has the fixed chain's 250 Hz gains where the
// chain is flat or notched: in the pass band (10 Hz), at the -3 dB point of
// the high-pass and at the mains frequencies. Elsewhere the bilinear
// transform's frequency warping, tan(pi f / rate), differs between the two
// rates: in the high-pass's transition band (4 Hz) the gains differ by 1.1e-3.
// And 40 Hz is a quarter of 160 Hz: the quarter-rate band-stop removes it.
TEST(RateMatchedFilters, GainsAt160HzAreThoseOfTheFixedChainAt250Hz) {
    Engine fixed = Create(AtRate(250));
    Engine matched = Create(AtRate(160));
    ASSERT_TRUE(fixed && matched);
    ASSERT_TRUE(SetRateMatched(matched.get(), true));
    struct Case {
        double hz, tolerance;
    };
    for (const Case& c : {Case{10, 1e-3}, Case{6.6329554006, 1e-3}, Case{50, 1e-3}, Case{60, 1e-3}, Case{4, 1.5e-3}}) {
        const double want = ChainGain(*fixed, 250, c.hz);
        const double got = ChainGain(*matched, 160, c.hz);
        RecordProperty("gain_" + std::to_string(c.hz), std::to_string(got) + " (fixed at 250 Hz: " +
                                                           std::to_string(want) + ")");
        EXPECT_NEAR(got, want, c.tolerance) << c.hz << " Hz";
    }
    EXPECT_LT(ChainGain(*matched, 160, 40), 1e-9);
    EXPECT_GT(ChainGain(*fixed, 250, 40), 0.3);
}

// Mean beta and gamma fractions of an engine over the eyes-closed recording
// (O1/O2), streamed ten samples at a time as a host does.
struct Fractions {
    double beta = 0.0;
    double gamma = 0.0;
};

Fractions Stream(MathLib* e, const std::vector<double>& left, const std::vector<double>& right) {
    Fractions sum;
    std::size_t records = 0;
    for (std::size_t n = 0; n + 10 <= left.size(); n += 10) {
        std::vector<BipolarSample> chunk(10);
        for (std::size_t i = 0; i < 10; ++i) chunk[i] = {left[n + i], right[n + i]};
        Push(e, chunk);
        Process(e);
        for (const SpectralDataPercents& r : DrainPercents(e)) {
            if (r.delta + r.theta + r.alpha + r.beta + r.gamma == 0.0) continue;  // skip period
            sum.beta += r.beta;
            sum.gamma += r.gamma;
            ++records;
        }
    }
    return {sum.beta / static_cast<double>(records), sum.gamma / static_cast<double>(records)};
}

// A signal through a Butterworth filter designed by the filter library.
std::vector<double> Filtered(std::vector<double> x, const ButterworthParam& p) {
    bool flag = false;
    TFilter* f = create_TFilter_butterworth(&p, &flag);
    EXPECT_FALSE(flag);
    int32_t count = static_cast<int32_t>(x.size());
    TFilter_Filter_array(f, x.data(), &count, &flag);
    delete_TFilter(f, &flag);
    return x;
}

// The recording's beta and gamma as the engine sees them without its chains,
// on the recording's 2..40 Hz content (a 4th-order band-pass per edge): the
// matched chains come closer to them than the fixed ones, which at 160 Hz put
// the low-pass at 19.2 Hz and the notches at 29..43 Hz.
TEST(RateMatchedFilters, RealEegBandsAt160HzComeCloserToTheUnfilteredOnes) {
    const Recording closed = ReadRecording("S001R02_repaired60s.csv");
    const std::vector<double>& o1 = closed.Channel("O1");
    const std::vector<double>& o2 = closed.Channel("O2");
    const ButterworthParam band{3, 4, 160, 2, 40};

    Engine reference = CreateUnfiltered(AtRate(160), EverydayArtifacts());
    Engine fixed = Create(AtRate(160), EverydayArtifacts());
    Engine matched = Create(AtRate(160), EverydayArtifacts());
    ASSERT_TRUE(reference && fixed && matched);
    ASSERT_TRUE(SetRateMatched(matched.get(), true));
    const Fractions want = Stream(reference.get(), Filtered(o1, band), Filtered(o2, band));
    const Fractions off = Stream(fixed.get(), o1, o2);
    const Fractions on = Stream(matched.get(), o1, o2);
    RecordProperty("beta", "unfiltered " + std::to_string(want.beta) + ", fixed " + std::to_string(off.beta) +
                               ", matched " + std::to_string(on.beta));
    RecordProperty("gamma", "unfiltered " + std::to_string(want.gamma) + ", fixed " + std::to_string(off.gamma) +
                                ", matched " + std::to_string(on.gamma));
    EXPECT_LT(std::fabs(on.beta - want.beta), std::fabs(off.beta - want.beta));
    EXPECT_LT(std::fabs(on.gamma - want.gamma), std::fabs(off.gamma - want.gamma));
}

// At 250 Hz the matched chains are the fixed ones: the recording's samples
// (taken as 250 Hz samples) come out of both within 1e-9 of the largest
// filtered value, and so do the band fractions.
TEST(RateMatchedFilters, At250HzTheMatchedChainsGiveTheFixedOutput) {
    const Recording closed = ReadRecording("S001R02_repaired60s.csv");
    const std::vector<double>& o1 = closed.Channel("O1");
    const std::vector<double>& o2 = closed.Channel("O2");
    for (bool keep : {false, true}) {
        Engine fixed = Create(BipolarEngine(), EverydayArtifacts());
        Engine matched = Create(BipolarEngine(), EverydayArtifacts());
        ASSERT_TRUE(fixed && matched);
        ASSERT_TRUE(SetRateMatched(matched.get(), true));
        ASSERT_TRUE(SetWaves(fixed.get(), keep, keep) && SetWaves(matched.get(), keep, keep));
        std::vector<SpectralDataPercents> a, b;
        for (std::size_t n = 0; n + 10 <= o1.size(); n += 10) {
            std::vector<BipolarSample> chunk(10);
            for (std::size_t i = 0; i < 10; ++i) chunk[i] = {o1[n + i], o2[n + i]};
            for (MathLib* e : {fixed.get(), matched.get()}) {
                Push(e, chunk);
                Process(e);
            }
            for (const auto& r : DrainPercents(fixed.get())) a.push_back(r);
            for (const auto& r : DrainPercents(matched.get())) b.push_back(r);
        }
        const auto& want = MathLibTestView::RawPairs(*fixed);
        const auto& got = MathLibTestView::RawPairs(*matched);
        double largest = 0.0, difference = 0.0;
        for (std::size_t n = 0; n + 10 <= o1.size(); ++n) {
            largest = std::max({largest, std::fabs(want.at(n).left), std::fabs(want.at(n).right)});
            difference = std::max({difference, std::fabs(got.at(n).left - want.at(n).left),
                                   std::fabs(got.at(n).right - want.at(n).right)});
        }
        RecordProperty(keep ? "keeping_relative_difference" : "removing_relative_difference",
                       (testing::Message() << difference / largest).GetString());
        EXPECT_LT(difference, 1e-9 * largest) << "keep " << keep;
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 100u);
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double x[5] = {a[i].delta, a[i].theta, a[i].alpha, a[i].beta, a[i].gamma};
            const double y[5] = {b[i].delta, b[i].theta, b[i].alpha, b[i].beta, b[i].gamma};
            for (int k = 0; k < 5; ++k) EXPECT_NEAR(y[k], x[k], 1e-9 * std::fabs(x[k])) << "record " << i << " band " << k;
        }
    }
}

}  // namespace
