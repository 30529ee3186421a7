/*
 * Checks how a window of samples becomes five band fractions: sizes, bin edges, blanking of large
 * samples, weighting, normalisation, history, smoothing and masked read-out. Most tests build a
 * fresh BandAnalyzer, set its switches, pass one window to Analyze, and compare Bands or Raw with
 * values worked out independently. The independent values come from signals with a known spectrum,
 * or from a discrete Fourier transform written out directly in this code. Exact comparison is used
 * where two routes must agree bit for bit, and a small tolerance where the arithmetic differs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/BandAnalyzer.h"

namespace {

using Quelvan::Engine::BandValues;
using Quelvan::Engine::BandAnalyzer;

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kThreshold = 100;  // microvolts

// A range whose last is one below its first is empty: {33, 32} counts 32 - 33 + 1 = 0 bins.
struct BinRange {
    int first, last;  // inclusive
};

// A cosine of `bin` whole periods per `length` samples.
std::vector<double> Cosine(int length, int periods, int fftSize, double amplitude) {
    // The phase advances by periods / fftSize turns per sample, so `periods` is the bin of an
    // fftSize-point transform on which the cosine falls. The tests call it with length equal to
    // fftSize, so the cosine closes on itself and does not leak into neighbouring bins.
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) x[static_cast<std::size_t>(i)] = amplitude * std::cos(2 * kPi * periods * i / fftSize);
    return x;
}

// Noise, a constant offset, a 10 Hz sine, and two samples above the threshold.
std::vector<double> MixedWindow(int length, int rate, unsigned seed) {
    // The fixed seed gives the same window on each call, so two analyses of "the same" window
    // really see equal samples.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-40.0, 40.0);
    std::vector<double> x(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        x[static_cast<std::size_t>(i)] = 10.0 + 30.0 * std::sin(2 * kPi * 10.0 * i / rate) + noise(rng);
    }
    // The sum above stays within 10 + 30 + 40 = 80 in size, below the threshold of 100, so these
    // two samples are the only ones that get blanked. The length must be at least 4.
    x[3] = 150.0;
    x[static_cast<std::size_t>(length / 2)] = -120.0;
    return x;
}

double Sum(const BandValues& b) { return b[0] + b[1] + b[2] + b[3] + b[4]; }

// A unit impulse has a flat spectrum (every bin exactly 1 + 0i, no window
// function): with no normalisation each band's fraction is its number of bins
// over all bins summed, bin 0 included, so the fractions pin every band edge.
TEST(EngineSpectral, SizesAndBinsOfEveryBand) {
    // binsPerHz is fftSize / rate, for example 256 / 250 = 1.024. The expected spectrum ends at 50
    // Hz or at bin fftSize / 2, whichever comes first: 50 * 4.096 = 204.8 gives 204 bins, while a
    // 64-point transform has only bins 0 to 32, so 33.
    struct Case {
        int32_t rate, window, fftSize;
        double binsPerHz;
        std::size_t spectrumBins;
        std::array<BinRange, 5> bands;
    };
    // A band opens at the first bin at or above its lower edge times binsPerHz. With 1.024 bins
    // per Hz, 4 Hz lies at 4.096, so bin 4 still belongs to the first band and bin 5 opens the
    // second. At 40 Hz the last band would start at 25 * 1.6 = 40, past bin 32, so it is empty.
    const Case cases[] = {
        {256, 256, 256, 1.0, 50, {{{1, 3}, {4, 6}, {7, 13}, {14, 24}, {25, 49}}}},
        {250, 250, 256, 1.024, 51, {{{1, 4}, {5, 7}, {8, 14}, {15, 25}, {26, 50}}}},
        {250, 1000, 1024, 4.096, 204, {{{1, 16}, {17, 28}, {29, 57}, {58, 102}, {103, 203}}}},
        // Below 100 Hz the bins above fftSize/2 would be mirrors: never read.
        {64, 64, 64, 1.0, 33, {{{1, 3}, {4, 6}, {7, 13}, {14, 24}, {25, 32}}}},
        {40, 40, 64, 1.6, 33, {{{1, 6}, {7, 11}, {12, 22}, {23, 32}, {33, 32}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "/" << c.window);
        BandAnalyzer a(c.rate, c.window, kThreshold, 5);
        EXPECT_EQ(a.FftSize(), c.fftSize);
        EXPECT_EQ(a.BinsPerHz(), c.binsPerHz);
        EXPECT_EQ(a.SpectrumBins(), c.spectrumBins);
        // With width normalisation left on, the fractions would no longer be plain bin counts. The
        // analysis below is calibrated for the same reason: an uncalibrated one clears the first
        // band and divides by alpha + beta only.
        a.SetNormalizationByBandsWidth(false);
        std::vector<double> impulse(static_cast<std::size_t>(c.window), 0.0);
        impulse[0] = 1.0;
        a.Analyze(impulse.data(), true);
        for (int band = 0; band < 5; ++band) {
            const int bins = c.bands[band].last - c.bands[band].first + 1;
            // Exact equality holds because both sides are one rounded division of exactly known
            // numbers: a common factor per bin cancels. For the first case, the first band is 3 /
            // 50 = 0.06.
            EXPECT_EQ(a.Bands()[band], static_cast<double>(bins) / static_cast<double>(c.spectrumBins)) << band;
        }
    }
}

// A cosine on a single bin (no zero padding, no window function) puts all its
// power into the band that holds the bin, counted once.
TEST(EngineSpectral, SingleBinCosineLandsInItsBand) {
    struct Case {
        int32_t rate, window;
        int bin, band;
    };
    // The 256 Hz rows take the first and last bin of each band, where an edge shifted by one would
    // show. The 64 Hz rows guard against mirrored bins: bin 20 has its mirror at 44 and bin 30 at
    // 34, both inside 25 to 49, so reading past bin 32 would leak into the last band or count
    // power twice. Bin 32 is its own mirror.
    const Case cases[] = {
        {256, 256, 1, 0},  {256, 256, 3, 0},  {256, 256, 4, 1},  {256, 256, 6, 1},  {256, 256, 7, 2},
        {256, 256, 13, 2}, {256, 256, 14, 3}, {256, 256, 24, 3}, {256, 256, 25, 4}, {256, 256, 49, 4},
        {64, 64, 20, 3},   {64, 64, 30, 4},   {64, 64, 32, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, bin " << c.bin);
        BandAnalyzer a(c.rate, c.window, kThreshold, 5);
        a.SetNormalizationByBandsWidth(false);
        // An amplitude of 50 keeps each sample below the threshold; blanking some of them would
        // spread power over other bins.
        a.Analyze(Cosine(c.window, c.bin, a.FftSize(), 50.0).data(), true);
        for (int band = 0; band < 5; ++band) EXPECT_NEAR(a.Bands()[band], band == c.band ? 1.0 : 0.0, 1e-12);
    }
}

// Everything a window goes through, computed here from a DFT by definition
// with the bins of each band listed explicitly.
struct Options {
    // When false, band 0 is cleared and the total starts as alpha + beta instead of the whole
    // spectrum.
    bool calibrated = false;
    bool squared = true;
    // Takes precedence over byCoeffs: with both set, the weights are not used.
    bool byWidth = true;
    bool byCoeffs = false;
    std::array<double, 5> weights = {1, 1, 1, 1, 1};
    int windowFunction = 0;  // 0 none, 1 Hanning, 2 Hamming, 3 both
};

// The raw sums are taken before any division by width or weight, so they keep the scale of the
// spectrum, whereas the fractions are ratios.
struct Expected {
    BandValues fractions;
    double rawAlpha, rawBeta;
};

// The reference result: blank and weight the samples, transform, sum the bins of each band,
// normalise, then divide by the total. It shares no arithmetic with the analyzer, but takes the
// transform size and the bin count from its caller, who reads them from the analyzer; the test of
// sizes pins those separately.
Expected ByDefinition(const std::vector<double>& x, int fftSize, double binsPerHz, int bins,
                      const std::array<BinRange, 5>& ranges, const Options& o) {
    const int n = static_cast<int>(x.size());
    std::vector<long double> y(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Dividing by n - 1 makes the window symmetric, with the Hann weight 0 at the first and at
        // the last sample.
        const double c = std::cos(2 * kPi * i / (n - 1));
        const double w = o.windowFunction >= 2 ? 0.54 - 0.46 * c : o.windowFunction == 1 ? 0.5 * (1 - c) : 1.0;
        // The threshold is compared with the sample before weighting. A sample of 150 near an end,
        // where the weight is small, is therefore blanked even though its weighted value would be
        // below 100.
        y[static_cast<std::size_t>(i)] = std::fabs(x[static_cast<std::size_t>(i)]) >= kThreshold ? 0.0 : w * x[static_cast<std::size_t>(i)];
    }
    std::vector<long double> v(static_cast<std::size_t>(bins));
    long double total = 0;
    for (int k = 0; k < bins; ++k) {
        long double re = 0, im = 0;
        // Summing only the n given samples equals zero padding up to fftSize, since padded zeros
        // would add nothing.
        for (int m = 0; m < n; ++m) {
            // Reducing k * m modulo fftSize leaves the angle the same up to whole turns and keeps
            // it small, so large products do not cost precision in cos and sin.
            const long double angle = -2.0L * 3.141592653589793238462643383279502884L * ((k * m) % fftSize) / fftSize;
            re += y[static_cast<std::size_t>(m)] * std::cos(angle);
            im += y[static_cast<std::size_t>(m)] * std::sin(angle);
        }
        // The factor 2 cancels in the fractions but not in the raw sums, which become four times
        // larger when squared.
        const long double a = 2 * std::sqrt(re * re + im * im);
        v[static_cast<std::size_t>(k)] = o.squared ? a * a : a;
        // Bin 0 enters the total though it belongs to no band, so calibrated fractions without
        // normalisation add up to less than 1 when the window has an offset.
        total += v[static_cast<std::size_t>(k)];
    }
    std::array<long double, 5> band{};
    for (int b = 0; b < 5; ++b) {
        for (int k = ranges[b].first; k <= ranges[b].last; ++k) band[b] += v[static_cast<std::size_t>(k)];
    }
    // Only the total and band 0 change here; bands 1 and 4 stay and are divided by alpha + beta
    // too. Band sums 9, 2, 3, 1, 2 give a total of 4 and fractions 0, 0.5, 0.75, 0.25, 0.5, which
    // add up to 2.
    if (!o.calibrated) {
        total = band[2] + band[3];
        band[0] = 0;
    }
    Expected e{};
    e.rawAlpha = static_cast<double>(band[2]);
    e.rawBeta = static_cast<double>(band[3]);
    // Widths in Hz between the edges 1, 4, 7, 14, 25 and 50; times binsPerHz they become widths in
    // bins, such as 7 * 1.024 = 7.168 for alpha.
    const double widths[5] = {3, 3, 7, 11, 25};
    if (o.byWidth || o.byCoeffs) {
        // Normalising replaces the earlier total by the sum of the divided bands, so the fractions
        // add up to 1 in both calibration modes and bin 0 drops out.
        total = 0;
        for (int b = 0; b < 5; ++b) {
            const double divisor = o.byWidth ? binsPerHz * widths[b] : o.weights[b] * binsPerHz;
            // A weight of zero switches its band off instead of dividing by zero, and the other
            // bands share the total.
            band[b] = divisor == 0 ? 0 : band[b] / divisor;
            total += band[b];
        }
    }
    for (int b = 0; b < 5; ++b) e.fractions[b] = total > 0 ? static_cast<double>(band[b] / total) : 0.0;
    return e;
}

TEST(EngineSpectral, WindowAnalysisMatchesDftByDefinition) {
    const std::array<BinRange, 5> ranges256 = {{{1, 3}, {4, 6}, {7, 13}, {14, 24}, {25, 49}}};
    const std::array<BinRange, 5> ranges250 = {{{1, 4}, {5, 7}, {8, 14}, {15, 25}, {26, 50}}};
    struct Case {
        const char* name;
        int32_t rate;
        Options options;
    };
    auto opts = [](bool calibrated, bool squared, bool byWidth, bool byCoeffs, int windowFunction) {
        Options o;
        o.calibrated = calibrated;
        o.squared = squared;
        o.byWidth = byWidth;
        o.byCoeffs = byCoeffs;
        o.windowFunction = windowFunction;
        return o;
    };
    Options weighted = opts(true, true, false, true, 0);
    weighted.weights = {2, 1, 0.5, 3, 1};
    Options zeroWeight = opts(true, true, false, true, 1);
    zeroWeight.weights = {1, 1, 0, 1, 1};
    const Case cases[] = {
        {"defaults, not calibrated", 256, opts(false, true, true, false, 0)},
        {"defaults, calibrated", 256, opts(true, true, true, false, 0)},
        {"zero padded, calibrated", 250, opts(true, true, true, false, 0)},
        {"no normalisation, not calibrated", 250, opts(false, true, false, false, 0)},
        {"no normalisation, amplitudes, calibrated", 250, opts(true, false, false, false, 0)},
        {"hanning", 250, opts(true, true, true, false, 1)},
        {"hamming", 256, opts(false, true, true, false, 2)},
        {"hanning and hamming", 250, opts(true, true, true, false, 3)},
        {"weights", 250, weighted},
        {"a weight of zero", 256, zeroWeight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Options& o = c.options;
        // One second of samples: 256 fill the transform exactly, while 250 are padded with six
        // zeros.
        BandAnalyzer a(c.rate, c.rate, kThreshold, 5);
        a.SetSquaredSpectrum(o.squared);
        a.SetNormalizationByBandsWidth(o.byWidth);
        a.SetNormalizationByCoeffs(o.byCoeffs);
        a.SetWeights(o.weights.data());
        if (o.windowFunction == 1) a.UseHanning();
        if (o.windowFunction == 2) a.UseHamming();
        if (o.windowFunction == 3) {  // both on: Hamming wins
            a.UseHanning();
            a.UseHamming();
        }
        const std::vector<double> x = MixedWindow(c.rate, c.rate, 11);
        a.Analyze(x.data(), o.calibrated);

        const Expected e = ByDefinition(x, a.FftSize(), a.BinsPerHz(), static_cast<int>(a.SpectrumBins()),
                                        c.rate == 256 ? ranges256 : ranges250, o);
        for (int b = 0; b < 5; ++b) {
            EXPECT_NEAR(a.Bands()[b], e.fractions[b], 1e-12) << "band " << b;
            EXPECT_TRUE(std::isfinite(a.Bands()[b]));
        }
        // The raw sums are large, so the tolerance is relative. After a single window their
        // running mean is that window's own value.
        EXPECT_NEAR(a.Raw().alpha, e.rawAlpha, 1e-9 * e.rawAlpha);
        EXPECT_NEAR(a.Raw().beta, e.rawBeta, 1e-9 * e.rawBeta);
        if (!o.calibrated) {
            EXPECT_EQ(a.Bands()[0], 0.0);
        }
        if (!o.calibrated && (o.byWidth || o.byCoeffs)) {
            EXPECT_NEAR(Sum(a.Bands()), 1.0, 1e-12);
        }
        if (!o.calibrated && !o.byWidth && !o.byCoeffs) {
            EXPECT_NEAR(a.Bands()[2] + a.Bands()[3], 1.0, 1e-12);
            EXPECT_GT(a.Bands()[1] + a.Bands()[4], 0.0);  // on top of alpha + beta
        }
        if (o.calibrated && !o.byWidth && !o.byCoeffs) {
            EXPECT_LT(Sum(a.Bands()), 1.0);  // bin 0 is in the total
        }
        if (o.weights[2] == 0 && o.byCoeffs) {
            EXPECT_EQ(a.Bands()[2], 0.0);
        }
        EXPECT_EQ(a.PercentsHistory().size(), 1u);
        EXPECT_EQ(a.PercentsHistory().at(0), a.Bands());
    }
}

TEST(EngineSpectral, NothingBelowThresholdGivesZeroFractions) {
    std::vector<double> zeros(500, 0.0);
    std::vector<double> atThreshold(500, kThreshold);
    std::vector<double> above(500);
    // The samples run 100, -150, 200, -100, 150, -200 and repeat, so both signs and the exact
    // threshold occur and none is below it in size.
    for (std::size_t i = 0; i < above.size(); ++i) above[i] = (i % 2 ? -1 : 1) * (kThreshold + 50.0 * (i % 3));
    for (const std::vector<double>* window : {&zeros, &atThreshold, &above}) {
        for (bool calibrated : {false, true}) {
            BandAnalyzer a(250, 500, kThreshold, 5);
            a.UseHamming();
            a.Analyze(window->data(), calibrated);
            // The total is 0 here, so the fractions must be plain zeros and not the NaN of 0 / 0.
            EXPECT_EQ(a.Bands(), BandValues{});
            EXPECT_EQ(a.PercentsHistory().at(0), BandValues{});
        }
    }
}

// A blanked sample counts as a zero, bit for bit, whatever blanks it (at or
// above the threshold in size, NaN, infinite) and wherever it lies: either
// lane of the samples weighted two at a time, and the odd last sample of an
// odd window. A sample just below the threshold is kept.
TEST(EngineSpectral, SampleAtThresholdIsBlanked) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (int32_t length : {500, 499}) {
        // Positions 0 and 1 cover both lanes of a pair. With 499 samples, the last one, 498, has
        // no partner and takes the separate path for the odd end.
        for (int position : {0, 1, 77, length - 2, length - 1}) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", sample " << position);
            std::vector<double> base = MixedWindow(length, 250, 3);
            // Clears the two large samples planted by MixedWindow, so the tested position is the
            // only one where blanking can make a difference.
            base[3] = 0.0;
            base[static_cast<std::size_t>(length / 2)] = 0.0;
            base[static_cast<std::size_t>(position)] = 0.0;  // what blanking leaves
            auto analyse = [length](const std::vector<double>& x) {
                BandAnalyzer a(250, length, kThreshold, 5);
                a.UseHanning();
                a.Analyze(x.data(), true);
                return a.Bands();
            };
            const BandValues reference = analyse(base);
            // NaN compares false with any number, so it is blanked only if a sample has to prove
            // itself below the threshold to be kept. One NaN let through would spread to each bin.
            for (double value : {100.0, -100.0, 100.5, std::nan(""), kInf, -kInf}) {
                std::vector<double> x = base;
                x[static_cast<std::size_t>(position)] = value;
                EXPECT_EQ(analyse(x), reference) << value;
            }
            std::vector<double> below = base;
            below[static_cast<std::size_t>(position)] = -99.999;
            // The Hann window is 0 at both ends: a kept end sample still adds nothing.
            if (position != 0 && position != length - 1) {
                EXPECT_NE(analyse(below), reference);
            }
        }
    }
}

// A window handed over in pieces (as a ring holds it: two runs, split
// anywhere, also at an odd position) gives the bands of the whole window, bit
// for bit; zeros taken as zeros are zeros passed as samples.
TEST(EngineSpectral, WindowInPiecesIsTheWholeWindow) {
    const std::vector<double> x = MixedWindow(500, 250, 5);
    std::vector<double> leadingZeros = x;
    std::fill(leadingZeros.begin(), leadingZeros.begin() + 37, 0.0);
    for (int32_t threshold : {kThreshold, 0}) {
        auto whole = [threshold](const std::vector<double>& window) {
            BandAnalyzer a(250, 500, threshold, 5);
            a.UseHamming();
            a.Analyze(window.data(), true);
            return a.Bands();
        };
        // Splits at 0 and 500 make one run empty; the pointer one past the end is then passed with
        // a count of 0. A split at 1 or 37 starts the later run on the second lane of a pair.
        for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{250}, std::size_t{499},
                                  std::size_t{500}}) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << ", split at " << split);
            BandAnalyzer a(250, 500, threshold, 5);
            a.UseHamming();
            a.TakeSamples(x.data() + split, split, 500 - split);  // the later run first: any order
            // The arguments are the samples, their position in the window, and their count. Both
            // runs together must cover all 500 positions before AnalyzeTaken, because the weight
            // of a sample depends on its position.
            a.TakeSamples(x.data(), 0, split);
            a.AnalyzeTaken(true);
            EXPECT_EQ(a.Bands(), whole(x));

            BandAnalyzer zeros(250, 500, threshold, 5);
            zeros.UseHamming();
            // Covers positions 0 to 36; the 463 samples that follow fill 37 to 499.
            zeros.TakeZeros(0, 37);
            zeros.TakeSamples(leadingZeros.data() + 37, 37, 463);
            zeros.AnalyzeTaken(true);
            EXPECT_EQ(zeros.Bands(), whole(leadingZeros));
        }
    }
}

TEST(EngineSpectral, TenHertzSineLandsInAlpha) {
    BandAnalyzer a(250, 500, kThreshold, 5);
    a.UseHamming();
    std::vector<double> x(500);
    for (int i = 0; i < 500; ++i) x[static_cast<std::size_t>(i)] = 40.0 * std::sin(2 * kPi * 10.0 * i / 250);
    for (bool calibrated : {false, true}) {
        a.Analyze(x.data(), calibrated);
        // With 512 points, 10 Hz lies at bin 20.48, between two bins, so some power leaks and the
        // test asks for 0.99, not 1. The Hamming window keeps the leak close to the peak.
        EXPECT_GT(a.Bands()[2], 0.99);
    }
}

TEST(EngineSpectral, CoefficientsIgnoredWhenNormalisedByWidth) {
    const std::vector<double> x = MixedWindow(250, 250, 5);
    BandAnalyzer plain(250, 250, kThreshold, 5);
    BandAnalyzer weighted(250, 250, kThreshold, 5);
    // The zero weight for alpha would clear that band if the weights were applied, so an
    // accidental use could not go unnoticed.
    const double weights[5] = {5, 0.1, 0, 2, 7};
    weighted.SetNormalizationByCoeffs(true);
    weighted.SetWeights(weights);
    plain.Analyze(x.data(), true);
    weighted.Analyze(x.data(), true);
    EXPECT_EQ(plain.Bands(), weighted.Bands());
}

// Windows whose fractions differ from each other: cosines on different bins.
std::vector<BandValues> AnalyseDistinctWindows(BandAnalyzer& a, int count) {
    // The analyzer must be built for windows of 256 samples, since Analyze gets a pointer without
    // a length. Window w has a strong cosine on bin 2 + 3w and a weaker one on bin 30 - w;
    // together they stay within 70, below the threshold.
    std::vector<BandValues> bands;
    for (int w = 0; w < count; ++w) {
        std::vector<double> x = Cosine(256, 2 + 3 * w, 256, 50.0);
        const std::vector<double> other = Cosine(256, 30 - w, 256, 20.0);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += other[i];
        a.Analyze(x.data(), true);
        bands.push_back(a.Bands());
    }
    return bands;
}

TEST(EngineSpectral, SmoothedRecordsCopyUntilHistoryHoldsNThenAverage) {
    const int n = 5;
    BandAnalyzer a(256, 256, kThreshold, n);
    const std::vector<BandValues> bands = AnalyseDistinctWindows(a, 9);
    ASSERT_EQ(a.PercentsOut().size(), 9u);
    for (int w = 0; w < 9; ++w) {
        const BandValues& out = a.PercentsOut().at(static_cast<std::size_t>(w));
        // With n = 5, records 0 to 3 are copies of their own window. Record 4 is the first mean,
        // over windows 0 to 4, and record 8 averages windows 4 to 8.
        if (w + 1 < n) {
            EXPECT_EQ(out, bands[static_cast<std::size_t>(w)]) << w;
            continue;
        }
        for (int b = 0; b < 5; ++b) {
            double mean = 0;
            for (int j = w + 1 - n; j <= w; ++j) mean += bands[static_cast<std::size_t>(j)][b];
            EXPECT_NEAR(out[b], mean / n, 1e-15) << w;
        }
    }
}

TEST(EngineSpectral, EmptyAndRepeatedRecords) {
    BandAnalyzer a(256, 256, kThreshold, 3);
    a.RepeatLast();  // empty history: the zero spare record
    EXPECT_EQ(a.PercentsHistory().at(0), BandValues{});
    const BandValues analysed = AnalyseDistinctWindows(a, 1)[0];
    // Appends the newest history record again, so the history is now zero, analysed, analysed.
    a.RepeatLast();
    EXPECT_EQ(a.PercentsHistory().at(2), analysed);
    a.AppendEmpty();
    EXPECT_EQ(a.PercentsHistory().at(3), BandValues{});
    EXPECT_EQ(a.Bands(), analysed);  // the current bands stay
    // History holds 4 >= 3 records: the out record is the mean of the newest three.
    for (int b = 0; b < 5; ++b) EXPECT_NEAR(a.PercentsOut().at(3)[b], (analysed[b] + analysed[b]) / 3, 1e-15);
}

TEST(EngineSpectral, ReadOutDrainRules) {
    struct Case {
        int32_t requested, returned;
        std::size_t left;
    };
    // Any nonzero request empties the store, even if it took fewer records than there were: asking
    // for 3 of 5 drops the other two. A request of 0 keeps all five. A negative one writes nothing
    // and leaves the count as it was, but still empties the store.
    const Case cases[] = {{3, 3, 0}, {5, 5, 0}, {9, 5, 0}, {0, 0, 5}, {-2, -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // A smoothing length of 100 is not reached by five windows, so the records read out are
        // unsmoothed copies.
        BandAnalyzer a(256, 256, kThreshold, 100);  // records are the analysed bands
        const std::vector<BandValues> bands = AnalyseDistinctWindows(a, 5);
        // Fractions are not negative, so -1 marks the records that the read-out did not write.
        std::vector<SpectralDataPercents> out(10, SpectralDataPercents{-1, -1, -1, -1, -1});
        int32_t count = c.requested;
        a.ReadPercents(out.data(), &count);
        EXPECT_EQ(count, c.returned);
        EXPECT_EQ(a.PercentsSize(), static_cast<int32_t>(c.left));
        for (int i = 0; i < 10; ++i) {
            const SpectralDataPercents& r = out[static_cast<std::size_t>(i)];
            const BandValues got = {r.delta, r.theta, r.alpha, r.beta, r.gamma};
            const BandValues untouched = {-1, -1, -1, -1, -1};
            EXPECT_EQ(got, i < c.returned ? bands[static_cast<std::size_t>(i)] : untouched) << i;
        }
    }
}

TEST(EngineSpectral, MaskedReadOut) {
    struct Case {
        BandValues record;
        std::array<int32_t, 5> mask;
        BandValues expected;
    };
    // The kept bands are divided by their own sum: 0.1 + 0.2 + 0.3 + 0.2 = 0.8, so 0.1 becomes
    // 0.125. If the kept bands sum to 0, as in the third case, the result is all zeros.
    const Case cases[] = {
        {{0.1, 0.2, 0.3, 0.2, 0.2}, {1, 1, 1, 1, 0}, {0.125, 0.25, 0.375, 0.25, 0}},
        {{0.1, 0.2, 0.3, 0.2, 0.2}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
        {{0, 0, 0.5, 0.5, 0}, {1, 1, 0, 0, 1}, {0, 0, 0, 0, 0}},
        {{0.1, 0.2, 0.3, 0.2, 0.2}, {1, 1, 1, 1, 1}, {0.1, 0.2, 0.3, 0.2, 0.2}},
    };
    for (const Case& c : cases) {
        const BandValues got = Quelvan::Engine::MaskBands(c.record, c.mask);
        for (int b = 0; b < 5; ++b) EXPECT_NEAR(got[b], c.expected[b], 1e-15);
    }

    // The switch applies the mask at read-out, on a copy: the store is not rewritten.
    BandAnalyzer a(256, 256, kThreshold, 100);
    const BandValues r = AnalyseDistinctWindows(a, 1)[0];
    const int32_t mask[5] = {0, 0, 1, 1, 0};
    a.SetZeroSpectWaves(true, mask);
    SpectralDataPercents out{};
    int32_t count = 1;
    a.ReadPercents(&out, &count);
    EXPECT_EQ(out.delta, 0.0);
    EXPECT_EQ(out.gamma, 0.0);
    EXPECT_NEAR(out.alpha, r[2] / (r[2] + r[3]), 1e-15);
    EXPECT_NEAR(out.alpha + out.beta, 1.0, 1e-15);
}

TEST(EngineSpectral, RawMeansOverNewestWindows) {
    // Bands not normalised and no calibration: the raw sums are alpha and beta
    // before division; windows of known single-bin cosines give known sums.
    BandAnalyzer a(256, 256, kThreshold, 3);
    std::vector<double> alphaSums;
    for (int w = 0; w < 5; ++w) {
        const double amplitude = 10.0 * (w + 1);
        a.Analyze(Cosine(256, 10, 256, amplitude).data(), false);  // 10 Hz: alpha
        // Bin 10 of a cosine of amplitude A over 256 points has magnitude A * 128.
        const double a2 = 2 * amplitude * 128;
        // For the first window this is (2 * 10 * 128) squared = 6553600; later ones are 4, 9, 16
        // and 25 times that. The largest amplitude, 50, is still below the threshold.
        alphaSums.push_back(a2 * a2);
        // Unlike the smoothed records, the raw mean starts at once over the windows there are: the
        // second gives (1 + 4) / 2 = 2.5 times the first sum, the fifth (9 + 16 + 25) / 3.
        const std::size_t n = std::min<std::size_t>(alphaSums.size(), 3);
        double mean = 0;
        for (std::size_t i = alphaSums.size() - n; i < alphaSums.size(); ++i) mean += alphaSums[i];
        EXPECT_NEAR(a.Raw().alpha, mean / n, 1e-9 * mean / n) << w;
        // Beta is expected to be 0, so its tolerance is scaled by the alpha mean; one relative to
        // beta itself would allow no rounding error.
        EXPECT_NEAR(a.Raw().beta, 0.0, 1e-9 * mean / n);
    }
}

}  // namespace
