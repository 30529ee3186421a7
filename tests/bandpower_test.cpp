// The band-power analyser through its C interface: its figures against a
// periodogram computed here by a plain DFT in long double, the same records
// for any split of the pushes, the store that stops a push, the refusals, and
// the detectors' verdicts on a flat and an oversized channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/MathConstants.h"
#include "quelvan.h"
#include "settings_test_support.h"
#include "test_signals.h"

namespace {

// Used for the reference figures; the test signals are built with Quelvan::kPi.
constexpr long double kPiL = 3.141592653589793238462643383279502884L;

// Five EEG bands and the total range 1..45 Hz.
BandPowerSetting Setting(int32_t rate, int32_t channels, int32_t window, int32_t step) {
    // Value initialisation zeroes the fields and the band entries past the fifth. The result is a
    // setting the analyser accepts for fitting rates and windows, from which a test changes the
    // few fields it is about.
    BandPowerSetting s{};
    s.samplingRate = rate;
    s.channelCount = channels;
    s.windowSamples = window;
    s.stepSamples = step;
    s.windowFunction = 1;
    s.segmentSamples = 0;
    s.totalLowHz = 1.0;
    s.totalHighHz = 45.0;
    // Neighbouring bands share an edge. Ranges include their low edge and exclude the high one, so
    // a bin at 4 Hz counts in the second band and not also in the first.
    const PowerBand bands[] = {{1, 4}, {4, 8}, {8, 13}, {13, 30}, {30, 45}};
    s.bandCount = 5;
    for (int i = 0; i < 5; ++i) s.bands[i] = bands[i];
    s.keepSpectra = 0;
    s.artifacts = Quelvan::Testing::ArtifactDetection();
    return s;
}

// Channel c: an offset, alpha and beta sines and noise, in volts.
std::vector<std::vector<double>> Recording(int32_t rate, int32_t channels, std::size_t samples) {
    std::vector<std::vector<double>> data(static_cast<std::size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        std::vector<double> noise = Noise(samples, 17u + static_cast<unsigned>(c));
        std::vector<double>& x = data[static_cast<std::size_t>(c)];
        x.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) / rate;
            // The offset of 20 mV or more dwarfs the 30 uV sine, so the figures come out right
            // only if the mean is removed before the transform. Frequency, phase, offset and noise
            // seed depend on the channel, so mixed-up channels would show.
            x[i] = 0.02 * (c + 1) + 30e-6 * std::sin(2 * Quelvan::kPi * (10.3 + c) * t) +
                   8e-6 * std::sin(2 * Quelvan::kPi * 21.7 * t + c) + 10e-6 * noise[i];
        }
    }
    return data;
}

// The periodic window of the analyser's definition, in long double.
long double WindowAt(int32_t function, std::size_t i, std::size_t length) {
    // Divides by the length, not by length - 1, so the value that would close the period is left
    // out. For Hann and length 4 the weights are 0, 0.5, 1, 0.5. Values other than 1 and 2 give
    // the rectangular window.
    const long double angle = 2 * kPiL * static_cast<long double>(i) / static_cast<long double>(length);
    if (function == 1) return 0.5L - 0.5L * std::cos(angle);
    if (function == 2) return 0.54L - 0.46L * std::cos(angle);
    return 1.0L;
}

// The one-sided density of x[0..n) written out: segments of L samples every
// L - L/2, each less its mean, windowed, transformed by the DFT sum, scaled by
// c / (fs sum w^2) and averaged.
// Only the bins below `belowHz` are computed (the others are left 0).
std::vector<long double> ReferenceDensity(const double* x, std::size_t n, const BandPowerSetting& s,
                                          double belowHz = INFINITY) {
    // A segment length of 0 stands for one segment as long as the window, which makes this a plain
    // periodogram.
    const std::size_t L = static_cast<std::size_t>(s.segmentSamples == 0 ? s.windowSamples : s.segmentSamples);
    const std::size_t bins = L / 2 + 1;
    // The DFT sum costs L steps per bin, so bins above the range of interest are skipped. For 45
    // Hz, L 320 and 160 Hz that leaves 90 + 1 = 91 of 161 bins. Infinity needs its own branch,
    // because converting it to an integer is undefined.
    const std::size_t computed =
        std::isinf(belowHz)
            ? bins
            : std::min(bins, static_cast<std::size_t>(std::ceil(belowHz * static_cast<double>(L) / s.samplingRate)) + 1);
    long double sumSquares = 0;
    for (std::size_t i = 0; i < L; ++i) sumSquares += WindowAt(s.windowFunction, i, L) * WindowAt(s.windowFunction, i, L);
    std::vector<long double> density(bins, 0.0L);
    std::size_t segments = 0;
    // The step L - L / 2 rounds up for odd lengths: L 333 advances by 167. In a window of 1000
    // samples the starts are 0, 167, 334 and 501, since 668 + 333 is one sample too many.
    for (std::size_t start = 0; start + L <= n; start += L - L / 2, ++segments) {
        // The mean is taken per segment, not over the whole window, so each segment is freed of
        // its own offset before weighting.
        long double mean = 0;
        for (std::size_t i = 0; i < L; ++i) mean += x[start + i];
        mean /= static_cast<long double>(L);
        for (std::size_t k = 0; k < computed; ++k) {
            long double re = 0, im = 0;
            for (std::size_t i = 0; i < L; ++i) {
                const long double v = (x[start + i] - mean) * WindowAt(s.windowFunction, i, L);
                const long double angle = 2 * kPiL * static_cast<long double>((k * i) % L) / static_cast<long double>(L);
                re += v * std::cos(angle);
                im -= v * std::sin(angle);
            }
            // Bins are doubled to take in the mirrored negative frequency. DC has no mirror, nor
            // has the Nyquist bin, which exists for even L alone.
            const long double c = (k == 0 || (L % 2 == 0 && k == L / 2)) ? 1.0L : 2.0L;
            density[k] += c * (re * re + im * im) / (s.samplingRate * sumSquares);
        }
    }
    for (long double& p : density) p /= static_cast<long double>(segments);
    return density;
}

// The power of [low, high): the density over the bins k fs / L in it, times fs / L.
long double ReferencePower(const std::vector<long double>& density, const BandPowerSetting& s, double low, double high) {
    // Held as long double so that the bin frequency and width below are not cut by integer
    // division. At 160 Hz with L 320 the bins are 0.5 Hz apart, and [4, 8) takes bins 8 to 15.
    const long double L = s.segmentSamples == 0 ? s.windowSamples : s.segmentSamples;
    long double sum = 0;
    for (std::size_t k = 0; k < density.size(); ++k) {
        const long double f = static_cast<long double>(k) * s.samplingRate / L;
        if (f >= low && f < high) sum += density[k];
    }
    return sum * s.samplingRate / L;
}

// Owns one analyser handle and frees it at the end of the scope. Copying is deleted because two
// owners would free the same handle twice.
struct Analyzer {
    explicit Analyzer(const BandPowerSetting& s) {
        OpStatus status{};
        handle = createBandPowerAnalyzer(&s, &status);
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // creation is recorded here and the test goes on with whatever handle it got.
        EXPECT_TRUE(status.success) << status.message;
    }
    ~Analyzer() { freeBandPowerAnalyzer(handle, nullptr); }
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // Pushes samples [from, from + count) of every channel; the number taken.
    std::size_t Push(const std::vector<std::vector<double>>& data, std::size_t from, std::size_t count) {
        // The interface takes one pointer per channel, so moving each by `from` resumes a
        // recording without copying samples. The number taken may be below count when the store is
        // full; the caller then continues at from + taken.
        std::vector<const double*> pointers;
        for (const auto& channel : data) pointers.push_back(channel.data() + from);
        std::size_t taken = 0;
        OpStatus status{};
        EXPECT_TRUE(BandPowerPushData(handle, pointers.data(), count, &taken, &status)) << status.message;
        return taken;
    }
    std::vector<BandPowerRecord> Read(int32_t capacity = 100000) {
        std::vector<BandPowerRecord> out(static_cast<std::size_t>(capacity));
        // The count goes in as the room in the buffer and comes back as the number of records
        // written, to which the vector is then cut. Reading also frees the store, as the
        // full-store test relies on.
        int32_t count = capacity;
        OpStatus status{};
        EXPECT_TRUE(BandPowerReadRecords(handle, out.data(), &count, &status)) << status.message;
        out.resize(static_cast<std::size_t>(count));
        return out;
    }
    // Spectra lie one after another, `bins` values each, so bins must match what
    // BandPowerSpectrumLength reports. `count` is a local copy that the call overwrites with the
    // number of spectra delivered.
    std::vector<double> ReadSpectra(int32_t count, int32_t bins) {
        std::vector<double> out(static_cast<std::size_t>(count) * static_cast<std::size_t>(bins));
        OpStatus status{};
        EXPECT_TRUE(BandPowerReadSpectra(handle, out.data(), &count, &status)) << status.message;
        out.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(bins));
        return out;
    }
    BandPowerAnalyzer* handle = nullptr;
};

// Every sample pushed in pieces of `split` samples; all records.
std::vector<BandPowerRecord> RecordsOf(const BandPowerSetting& s, const std::vector<std::vector<double>>& data,
                                       std::size_t split) {
    Analyzer analyzer(s);
    const std::size_t n = data[0].size();
    // Each piece must be taken whole, so this suits recordings whose records fit in the store
    // unread. The last piece may be shorter, and split must not be 0, or the loop would not
    // advance.
    for (std::size_t from = 0; from < n; from += split) {
        EXPECT_EQ(analyzer.Push(data, from, std::min(split, n - from)), std::min(split, n - from));
    }
    return analyzer.Read();
}

void ExpectRelativelyNear(long double expected, double actual, const std::string& what) {
    // The tolerance is purely relative: an expected value of 0 demands exactly 0. A NaN on either
    // side fails too, because the comparison with it is false.
    const long double tolerance = 1e-9L * std::fabs(expected);
    EXPECT_LE(std::fabs(actual - expected), tolerance) << what << ": expected " << static_cast<double>(expected)
                                                       << ", got " << actual;
}

// The window function is 0 for rectangular, 1 for Hann and 2 for Hamming; segment 0 means the
// whole window.
struct AccuracyCase {
    int32_t rate;
    int32_t window;
    int32_t step;
    int32_t windowFunction;
    int32_t segment;
};

class BandPowerAccuracy : public testing::TestWithParam<AccuracyCase> {};

TEST_P(BandPowerAccuracy, FiguresEqualTheDirectPeriodogramForEverySplit) {
    const AccuracyCase p = GetParam();
    BandPowerSetting s = Setting(p.rate, 2, p.window, p.step);
    s.windowFunction = p.windowFunction;
    s.segmentSamples = p.segment;
    const std::size_t windows = 3;
    // Room for three windows plus a third of a step, so the end of the data must not produce a
    // fourth. For the first case that is 320 + 160 + 26 = 506 samples.
    const auto data = Recording(p.rate, 2, static_cast<std::size_t>(p.window + (windows - 1) * p.step + p.step / 3));

    const std::vector<BandPowerRecord> records = RecordsOf(s, data, 1000);
    ASSERT_EQ(records.size(), windows * 2);
    for (const BandPowerRecord& r : records) {
        SCOPED_TRACE("window ending at " + std::to_string(r.endSample) + ", channel " + std::to_string(r.channel));
        // endSample is one past the window's last sample, so the window begins at end - window.
        const std::size_t end = static_cast<std::size_t>(r.endSample);
        const auto density = ReferenceDensity(data[static_cast<std::size_t>(r.channel)].data() + end - p.window,
                                              static_cast<std::size_t>(p.window), s, s.totalHighHz);
        const long double total = ReferencePower(density, s, s.totalLowHz, s.totalHighHz);
        ExpectRelativelyNear(total, r.total, "total");
        for (int b = 0; b < s.bandCount; ++b) {
            const long double band = ReferencePower(density, s, s.bands[b].lowHz, s.bands[b].highHz);
            ExpectRelativelyNear(band, r.absolute[b], "band " + std::to_string(b));
            ExpectRelativelyNear(band / total, r.relative[b], "relative " + std::to_string(b));
        }
        // Unused entries must read zero, not leftovers, up to the 32 bands a record has room for.
        for (int b = s.bandCount; b < 32; ++b) EXPECT_EQ(r.absolute[b] + r.relative[b], 0.0);
    }
    // Records are ordered by window, then channel. With two channels, index 2 is the first record
    // of the second window, one step later.
    EXPECT_EQ(records[0].endSample, p.window);
    EXPECT_EQ(records[2].endSample, p.window + p.step);

    // Any split gives the same records, to the bit.
    for (std::size_t split : {std::size_t{1}, std::size_t{7}}) {
        const std::vector<BandPowerRecord> again = RecordsOf(s, data, split);
        ASSERT_EQ(again.size(), records.size()) << "split " << split;
        // Comparing bytes also covers padding inside the records, so it is stricter than comparing
        // the fields. Pieces of 7 samples make window ends fall inside a push.
        EXPECT_EQ(std::memcmp(again.data(), records.data(), records.size() * sizeof(BandPowerRecord)), 0)
            << "split " << split;
    }
}

// Where the step exceeds the window, as with 200 and 300, samples 200 to 299 belong to no window
// and must be skipped, whatever the split.
INSTANTIATE_TEST_SUITE_P(RatesAndWindows, BandPowerAccuracy,
                         testing::Values(AccuracyCase{160, 320, 80, 1, 0},      // Hann periodogram, 2 s
                                         AccuracyCase{250, 500, 125, 1, 0},     //
                                         AccuracyCase{500, 1000, 250, 1, 0},    //
                                         AccuracyCase{1000, 2000, 500, 1, 0},   //
                                         AccuracyCase{5000, 5001, 2500, 1, 0},  // odd length
                                         AccuracyCase{250, 500, 125, 1, 250},   // Welch, Hann
                                         AccuracyCase{500, 1000, 500, 2, 333},  // Welch, Hamming, odd segment
                                         AccuracyCase{160, 200, 300, 0, 0}));   // rectangular, gaps between windows

TEST(BandPowerSpectra, EqualTheDirectPeriodogramBinByBinAlignedWithTheRecords) {
    BandPowerSetting s = Setting(160, 2, 320, 160);
    s.keepSpectra = 1;
    const auto data = Recording(160, 2, 640);
    Analyzer analyzer(s);
    // Windows end at 320, 480 and 640: three windows of two channels give the six records and
    // spectra expected below.
    ASSERT_EQ(analyzer.Push(data, 0, 640), 640u);
    int32_t bins = 0;
    double binWidth = 0;
    ASSERT_TRUE(BandPowerSpectrumLength(analyzer.handle, &bins, &binWidth, nullptr));
    // 320 / 2 + 1 bins, spaced 160 / 320 = 0.5 Hz apart.
    EXPECT_EQ(bins, 161);
    EXPECT_EQ(binWidth, 0.5);
    // Asks for more spectra than there are and gets six. The records are still there afterwards:
    // the two are read independently.
    const std::vector<double> spectra = analyzer.ReadSpectra(10, bins);
    const std::vector<BandPowerRecord> records = analyzer.Read();
    ASSERT_EQ(records.size(), 6u);
    ASSERT_EQ(spectra.size(), 6u * 161u);
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::size_t end = static_cast<std::size_t>(records[r].endSample);
        const auto density = ReferenceDensity(data[static_cast<std::size_t>(records[r].channel)].data() + end - 320,
                                              320, s);
        // Spectrum r belongs to record r, so its bin k sits at r * 161 + k. No frequency limit was
        // passed above, so the bins up to Nyquist are compared.
        for (std::size_t k = 0; k < 161; ++k) ExpectRelativelyNear(density[k], spectra[r * 161 + k], "bin " + std::to_string(k));
    }
}

TEST(BandPowerStore, AFullStoreStopsThePushUntilTheHostReads) {
    // 1024 channels with spectra of 2001 bins: the store holds one window.
    BandPowerSetting s = Setting(1000, 1024, 4000, 1000);
    s.keepSpectra = 1;
    const auto data = Recording(1000, 1024, 6000);
    Analyzer analyzer(s);
    // The first window ends at 4000 and fills the store; the next would complete with sample
    // number 5000. The push stops just before it, so no result is lost.
    EXPECT_EQ(analyzer.Push(data, 0, 6000), 4999u);  // the second window's last sample waits
    int32_t records = 0, spectra = 0;
    ASSERT_TRUE(BandPowerUnread(analyzer.handle, &records, &spectra, nullptr));
    EXPECT_EQ(records, 1024);
    EXPECT_EQ(spectra, 1024);
    EXPECT_EQ(analyzer.Read().size(), 1024u);
    EXPECT_EQ(analyzer.Push(data, 4999, 1001), 0u);  // the spectra are still unread
    // Room for the next window opens up once both records and spectra have been read; the push
    // above failed to advance with the records alone gone.
    EXPECT_EQ(analyzer.ReadSpectra(1024, 2001).size(), 1024u * 2001u);
    // The second window completes; the third waits for its last sample.
    EXPECT_EQ(analyzer.Push(data, 4999, 1001), 1000u);
    const std::vector<BandPowerRecord> second = analyzer.Read();
    ASSERT_EQ(second.size(), 1024u);
    EXPECT_EQ(second[0].endSample, 5000);
    EXPECT_EQ(analyzer.ReadSpectra(1024, 2001).size(), 1024u * 2001u);
    // Completes the third window, ending at 6000. It fits because the second window's records and
    // spectra were both read just before.
    EXPECT_EQ(analyzer.Push(data, 5999, 1), 1u);
    EXPECT_EQ(analyzer.Read()[0].endSample, 6000);
}

TEST(BandPowerJudgement, FlatAndOversizedChannelsAreAmplitudeArtifactsACleanOneIsNot) {
    const int32_t rate = 250;
    BandPowerSetting s = Setting(rate, 4, 500, 250);
    s.artifacts.detectByTotalPower = true;
    s.artifacts.totalPowerThreshold = 30000000;
    // 1500 samples with a window of 500 and a step of 250 give window ends at 500, 750, 1000, 1250
    // and 1500, so four channels make 20 records.
    auto data = Recording(rate, 4, 1500);
    for (double& x : data[0]) x = 0.05;   // flat at an offset: below 3 uV once the mean is off
    for (double& x : data[1]) x *= 20.0;  // alpha of 600 uV: above the 100 uV threshold
    for (double& x : data[3]) x = 0.0;    // no signal at all
    const std::vector<BandPowerRecord> records = RecordsOf(s, data, 1500);
    ASSERT_EQ(records.size(), 20u);
    for (const BandPowerRecord& r : records) {
        SCOPED_TRACE("channel " + std::to_string(r.channel) + " at " + std::to_string(r.endSample));
        // Channel 2 is the one left as recorded; its verdict shows that the thresholds do not flag
        // an ordinary signal. Both too small and too large amplitudes are expected as type 1.
        if (r.channel == 2) {
            EXPECT_EQ(r.artifacted, 0);
            EXPECT_EQ(r.artifactType, 0);
            EXPECT_EQ(r.quality, 100);
        } else {
            EXPECT_EQ(r.artifacted, 1);
            EXPECT_EQ(r.artifactType, 1);
        }
    }
    EXPECT_LT(records[0].total, 1e-40);  // the flat channel: rounding of its mean only
    EXPECT_EQ(records[3].total, 0.0);    // the silent one: no power, and relative powers of 0
    // The relative power divides by a total of 0 here. The records must hold 0 and not the NaN
    // that 0 / 0 would give, which would fail this comparison.
    for (int b = 0; b < 5; ++b) EXPECT_EQ(records[3].relative[b], 0.0);
}

struct RefusalCase {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    // `message` need only occur somewhere in the reported text.
    void (*change)(BandPowerSetting&);
    const char* message;
};

TEST(BandPowerRefusals, EachBrokenRuleIsNamed) {
    // The rows start from 250 Hz and a window of 500 samples. So 249 and 2001 are just under 1 s
    // and just over 8 s, and a segment of 501 is longer than its window. Bins lie 0.5 Hz apart, so
    // [8.1, 8.4) falls between those at 8 and 8.5 Hz.
    const RefusalCase cases[] = {
        {"rate 0", [](BandPowerSetting& s) { s.samplingRate = 0; }, "samplingRate must be 1..100000 Hz"},
        {"rate above", [](BandPowerSetting& s) { s.samplingRate = 100001; }, "samplingRate"},
        {"no channel", [](BandPowerSetting& s) { s.channelCount = 0; }, "channelCount must be 1..1024"},
        {"too many channels", [](BandPowerSetting& s) { s.channelCount = 1025; }, "channelCount"},
        {"window short", [](BandPowerSetting& s) { s.windowSamples = 249; }, "windowSamples"},
        {"window long", [](BandPowerSetting& s) { s.windowSamples = 2001; }, "windowSamples"},
        {"step 0", [](BandPowerSetting& s) { s.stepSamples = 0; }, "stepSamples must be 1 or more"},
        {"window function", [](BandPowerSetting& s) { s.windowFunction = 3; }, "windowFunction"},
        {"segment 1", [](BandPowerSetting& s) { s.segmentSamples = 1; }, "segmentSamples"},
        {"segment long", [](BandPowerSetting& s) { s.segmentSamples = 501; }, "segmentSamples"},
        {"total reversed", [](BandPowerSetting& s) { s.totalLowHz = 45; s.totalHighHz = 1; },
         "the total range [45, 1) Hz does not start below its end"},
        {"no band", [](BandPowerSetting& s) { s.bandCount = 0; }, "bandCount must be 1..32"},
        {"33 bands", [](BandPowerSetting& s) { s.bandCount = 33; }, "bandCount must be 1..32"},
        {"empty band", [](BandPowerSetting& s) { s.bands[2] = {13, 8}; }, "band 2 [13, 8) Hz does not start below"},
        {"equal edges", [](BandPowerSetting& s) { s.bands[1] = {8, 8}; }, "band 1 [8, 8) Hz does not start below"},
        {"above Nyquist", [](BandPowerSetting& s) { s.bands[4] = {30, 125.5}; },
         "band 4 [30, 125.5) Hz ends above half the sampling rate (125 Hz)"},
        {"negative", [](BandPowerSetting& s) { s.bands[0] = {-1, 4}; }, "band 0 [-1, 4) Hz starts below 0 Hz"},
        {"NaN edge", [](BandPowerSetting& s) { s.bands[3].highHz = std::nan(""); }, "band 3 [13, nan) Hz has an edge"},
        {"infinite edge", [](BandPowerSetting& s) { s.bands[0].lowHz = -INFINITY; }, "band 0 [-inf, 4) Hz has an edge"},
        {"between bins", [](BandPowerSetting& s) { s.bands[2] = {8.1, 8.4}; },
         "band 2 [8.0999999999999996, 8.4000000000000004) Hz holds no frequency bin (bins every 0.5 Hz)"},
    };
    for (const RefusalCase& c : cases) {
        // A fresh setting for each row, so that one row's change cannot cause the refusal of the
        // next.
        BandPowerSetting s = Setting(250, 2, 500, 125);
        c.change(s);
        OpStatus status{};
        BandPowerAnalyzer* analyzer = createBandPowerAnalyzer(&s, &status);
        EXPECT_EQ(analyzer, nullptr) << c.name;
        EXPECT_FALSE(status.success) << c.name;
        EXPECT_EQ(status.errorCode, 1u) << c.name;
        EXPECT_NE(std::string(status.message).find(c.message), std::string::npos)
            << c.name << ": " << status.message;
    }
    // Bands past bandCount are not looked at; the Nyquist frequency itself may end a band.
    BandPowerSetting s = Setting(250, 1, 500, 125);
    s.bands[4] = {30, 125};
    // Index 5 is the sixth entry while bandCount is 5, so its NaN and reversed edges must not
    // matter.
    s.bands[5] = {std::nan(""), -1};
    OpStatus status{};
    BandPowerAnalyzer* analyzer = createBandPowerAnalyzer(&s, &status);
    EXPECT_NE(analyzer, nullptr) << status.message;
    EXPECT_TRUE(freeBandPowerAnalyzer(analyzer, &status));
}

TEST(BandPowerRefusals, ANonFiniteSampleRefusesThePushWhole) {
    const BandPowerSetting s = Setting(250, 2, 500, 125);
    auto data = Recording(250, 2, 1000);
    const std::vector<BandPowerRecord> clean = RecordsOf(s, data, 1000);

    Analyzer analyzer(s);
    auto spoiled = data;
    // Sample 600 lies after the end of the first window at 500. A push that checked samples as it
    // went would already have produced records by then.
    spoiled[1][600] = std::nan("");
    std::vector<const double*> pointers{spoiled[0].data(), spoiled[1].data()};
    // A marker that must survive: a refused push leaves the output untouched.
    std::size_t taken = 99;
    OpStatus status{};
    EXPECT_FALSE(BandPowerPushData(analyzer.handle, pointers.data(), 1000, &taken, &status));
    EXPECT_EQ(status.errorCode, 1u);
    EXPECT_STREQ(status.message, "Sample 600 of channel 1 is not a finite number!");
    EXPECT_EQ(taken, 99u);
    EXPECT_TRUE(analyzer.Read().empty());
    // Nothing was taken: the clean samples give what they give on a fresh analyser.
    ASSERT_EQ(analyzer.Push(data, 0, 1000), 1000u);
    const std::vector<BandPowerRecord> after = analyzer.Read();
    ASSERT_EQ(after.size(), clean.size());
    // Identical bytes to the fresh analyser's records show that the refused push left no samples
    // or filter state that would shift later windows.
    EXPECT_EQ(std::memcmp(after.data(), clean.data(), clean.size() * sizeof(BandPowerRecord)), 0);
}

TEST(BandPowerRefusals, NullPointersAndNegativeCounts) {
    const BandPowerSetting s = Setting(250, 2, 500, 125);
    OpStatus status{};
    EXPECT_EQ(createBandPowerAnalyzer(nullptr, &status), nullptr);
    EXPECT_STREQ(status.message, "Setting pointer is null!");
    // Freeing a null handle is reported as a failure and not ignored, though the destructor above
    // may do so, discarding the status.
    EXPECT_FALSE(freeBandPowerAnalyzer(nullptr, &status));
    EXPECT_STREQ(status.message, "BandPowerAnalyzer pointer is null!");

    Analyzer analyzer(s);
    std::size_t taken = 0;
    const double samples[4] = {0, 0, 0, 0};
    // The table itself is valid and its second entry is null, so the channel pointers must be
    // checked one by one.
    const double* oneMissing[2] = {samples, nullptr};
    EXPECT_FALSE(BandPowerPushData(analyzer.handle, oneMissing, 4, &taken, &status));
    EXPECT_STREQ(status.message, "Samples pointer is null!");
    EXPECT_FALSE(BandPowerPushData(analyzer.handle, nullptr, 4, &taken, &status));
    EXPECT_STREQ(status.message, "Samples pointer is null!");
    // With no samples to read, a null table is accepted and 0 is reported as taken.
    EXPECT_TRUE(BandPowerPushData(analyzer.handle, nullptr, 0, &taken, &status));
    EXPECT_EQ(taken, 0u);
    // This call also passes the table with a null channel. The message names the output, so the
    // output pointer is checked first.
    EXPECT_FALSE(BandPowerPushData(analyzer.handle, oneMissing, 4, nullptr, &status));
    EXPECT_STREQ(status.message, "Output pointer is null!");

    BandPowerRecord record{};
    // The record pointer is valid here, so the refusal can come from the count alone.
    int32_t count = -1;
    EXPECT_FALSE(BandPowerReadRecords(analyzer.handle, &record, &count, &status));
    EXPECT_STREQ(status.message, "Count is negative!");
    count = 1;
    EXPECT_FALSE(BandPowerReadRecords(analyzer.handle, nullptr, &count, &status));
    EXPECT_STREQ(status.message, "Output pointer is null!");
    EXPECT_FALSE(BandPowerReadSpectra(analyzer.handle, nullptr, nullptr, &status));
    EXPECT_STREQ(status.message, "Output pointer is null!");
    // A null output is fine when no spectra are asked for, just as for a push of 0 samples.
    count = 0;
    EXPECT_TRUE(BandPowerReadSpectra(analyzer.handle, nullptr, &count, &status));
    EXPECT_TRUE(status.success);
}

}  // namespace
