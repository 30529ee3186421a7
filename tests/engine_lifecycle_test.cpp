// Engine construction, derived sizes, detectors, setters and creation failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "artifacts/ArtifactsMath.h"
#include "engine_test_view.h"
#include "engine_test_support.h"

using Quelvan::Engine::Testing::MathLibTestView;
using namespace EngineTest;
using Quelvan::Testing::DetectorSetting;

namespace {

TEST(EngineLifecycle, SizesDerivedFromTheSettings) {
    struct Case {
        int32_t rate, winFreq, fftWindow, mentalSeconds;
        int32_t step, windowEnd, calibrationLength, mentalAverageWins, fftSize;
        double binsPerHz;
        std::size_t spectrumBins;
    };
    const Case cases[] = {
        {250, 25, 500, 2, 10, 490, 200, 50, 512, 2.048, 102},
        {250, 25, 1000, 1, 10, 990, 200, 25, 1024, 4.096, 204},
        {250, 25, 256, 4, 10, 246, 200, 100, 256, 1.024, 51},
        {256, 10, 256, 3, 25, 231, 80, 30, 256, 1.0, 50},
        {160, 16, 320, 1, 10, 310, 128, 16, 512, 3.2, 160},
    };
    for (const Case& c : cases) {
        MathLibSetting s = BipolarEngine();
        s.samplingRate = c.rate;
        s.processWinFreq = c.winFreq;
        s.fftWindow = c.fftWindow;
        MentalAndSpectralSetting m = Averaging();
        m.mentalAverageSeconds = c.mentalSeconds;
        Engine e = Create(s, ArtifactDetection(), m);
        ASSERT_TRUE(e);
        EXPECT_EQ(MathLibTestView::Step(*e), c.step);
        EXPECT_EQ(MathLibTestView::WindowEnd(*e), c.windowEnd);
        EXPECT_EQ(MathLibTestView::LastIndex(*e), 0);
        EXPECT_EQ(MathLibTestView::MentalEstimatorOf(*e).CalibrationLength(), c.calibrationLength);
        EXPECT_EQ(MathLibTestView::MentalAverageWins(*e), c.mentalAverageWins);
        EXPECT_EQ(MathLibTestView::PrioritySide(*e), 2);
        EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*e).FftSize(), c.fftSize);
        EXPECT_DOUBLE_EQ(MathLibTestView::BandAnalyzerOf(*e).BinsPerHz(), c.binsPerHz);
        EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*e).SpectrumBins(), c.spectrumBins);
    }
}

// 256 Hz and 256-sample windows, ten a second: tones of whole hertz fall on
// bins (1 Hz apart) and every window holds whole periods of them.
MathLibSetting OnBins(bool bipolar) {
    MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(2);
    s.samplingRate = 256;
    s.processWinFreq = 10;
    s.fftWindow = 256;
    return s;
}

// 20 uV of alpha at 10 Hz and 40 uV of beta at 20 Hz; the peaks reach 54.7 uV.
const std::vector<Tone> kAlphaBeta = {{10, 20e-6}, {20, 40e-6}};

std::vector<double> EightSeconds(const std::vector<Tone>& tones = kAlphaBeta) {
    return Sampled(tones, 256, 0, 8 * 256);
}

// Eight seconds of one signal on both sides (both channels) in one push, then
// processing: 72 windows, every one judged since the 4 s skip period is stored.
void FeedEightSeconds(MathLib* e, bool bipolar, const std::vector<double>& signal = EightSeconds()) {
    PushSignals(e, bipolar, {signal, signal}, 0, signal.size());
    Process(e);
}

// The detector fields of the settings reach every detector: their verdicts
// show in the unusable-window flag (both sides or every channel artifacted),
// their quality in the bipolar read-out (multi-channel mode reports 0).
TEST(EngineLifecycle, DetectorsJudgeByTheSettings) {
    struct Case {
        const char* what;
        std::function<void(ArtifactDetectSetting&)> change;
        bool unusable;
        int32_t quality;
    };
    const Case cases[] = {
        {"defaults", [](ArtifactDetectSetting&) {}, false, 100},
        // 52 of the 256 samples lie above 50 uV or below 3 uV: 20 % allows 51, 30 % allows 76.
        {"50 uV, 20 % bad samples",
         [](ArtifactDetectSetting& a) {
             a.amplitudeThreshold = 50;
             a.badSamplesPercent = 20;
         },
         true, 100},
        {"50 uV, 30 % bad samples",
         [](ArtifactDetectSetting& a) {
             a.amplitudeThreshold = 50;
             a.badSamplesPercent = 30;
         },
         false, 100},
        // The total (amplitudes at or below 7 Hz and from 14 Hz on) is the 40 uV
        // beta line with its Hamming neighbours, about 74.3 uV: 19 / 74.3 is 0.256,
        // 15 / 74.3 is 0.202, below the 0.25 that makes an artifact.
        {"judged by a total-power threshold of 19",
         [](ArtifactDetectSetting& a) {
             a.detectByTotalPower = true;
             a.totalPowerThreshold = 19;
         },
         false, 26},
        {"judged by a total-power threshold of 15",
         [](ArtifactDetectSetting& a) {
             a.detectByTotalPower = true;
             a.totalPowerThreshold = 15;
         },
         true, 20},
        // Without detection by total power the threshold is not handed on.
        {"threshold of 15, not judged by it", [](ArtifactDetectSetting& a) { a.totalPowerThreshold = 15; }, false,
         100},
        {"no quality history", [](ArtifactDetectSetting& a) { a.qualityHistoryLength = 0; }, false, 0},
    };
    for (bool bipolar : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (bipolar ? ", bipolar" : ", two channels"));
            ArtifactDetectSetting a = ArtifactDetection();
            c.change(a);
            Engine e = CreateUnfiltered(OnBins(bipolar), a);
            ASSERT_TRUE(e);
            FeedEightSeconds(e.get(), bipolar);
            EXPECT_EQ(Flag(MathLibIsBothSidesArtifacted, e.get()), c.unusable);
            EXPECT_EQ(Quality(e.get()), bipolar ? std::make_pair(c.quality, c.quality) : std::make_pair(0, 0));
        }
    }
}

// With up to 70 % of the samples allowed beyond the amplitude limit, a window
// can carry more band power than the least accepted threshold: beta of
// 2500 uV over half of every window, 2 to 8 x 10^6 uV^2 of it.
TEST(EngineLifecycle, DetectorsJudgeBandPowerByTheSettings) {
    std::vector<double> signal = EightSeconds();
    for (std::size_t n = 0; n < signal.size(); ++n) {
        if (n % 256 < 128) signal[n] += 2500e-6 * std::sin(2 * kPi * 20 * static_cast<double>(n) / 256);
    }
    for (bool bipolar : {true, false}) {
        for (int32_t threshold : {600000, std::numeric_limits<int32_t>::max()}) {
            ArtifactDetectSetting a = ArtifactDetection();
            a.amplitudeThreshold = 120;
            a.badSamplesPercent = 70;
            a.bandPowerThreshold = threshold;
            Engine e = CreateUnfiltered(OnBins(bipolar), a);
            ASSERT_TRUE(e);
            FeedEightSeconds(e.get(), bipolar, signal);
            EXPECT_EQ(Flag(MathLibIsBothSidesArtifacted, e.get()), threshold == 600000)
                << threshold << (bipolar ? ", bipolar" : ", two channels");
        }
    }
}

enum class Window { Neither, Hann, Hamming };
enum class Setter { None, Hann, Hamming };

struct WindowCase {
    const char* what;
    bool hanning, hamming;  // of the settings
    Setter setter;          // called after creation
    Window analysis, detectors;
};
// The settings choose one window, Hann winning when both are asked for. The
// setters only switch a window on: the analysis takes Hamming once both are
// on; the bipolar detectors keep a Hann window once they have one, and the
// channel detectors keep the window of their creation.
const WindowCase kWindowCases[] = {
    {"neither", false, false, Setter::None, Window::Neither, Window::Hamming},
    {"Hann", true, false, Setter::None, Window::Hann, Window::Hann},
    {"Hamming", false, true, Setter::None, Window::Hamming, Window::Hamming},
    {"both", true, true, Setter::None, Window::Hann, Window::Hann},
    {"Hann switched on", false, false, Setter::Hann, Window::Hann, Window::Hann},
    {"Hamming switched on over Hann", true, false, Setter::Hamming, Window::Hamming, Window::Hann},
    {"Hann switched on over Hamming", false, true, Setter::Hann, Window::Hamming, Window::Hann},
};

Engine CreateWithWindows(const WindowCase& c, bool bipolar, ArtifactDetectSetting a = ArtifactDetection()) {
    a.useHanning = c.hanning;
    a.useHamming = c.hamming;
    Engine e = CreateUnfiltered(OnBins(bipolar), a);
    if (!e) return e;
    OpStatus status;
    if (c.setter == Setter::Hann) {
        EXPECT_TRUE(Succeeded(MathLibSetHanningWinSpect(e.get(), &status), status));
    } else if (c.setter == Setter::Hamming) {
        EXPECT_TRUE(Succeeded(MathLibSetHammingWinSpect(e.get(), &status), status));
    }
    return e;
}

// The analysis window shows in the band records: a 12.5 Hz line between two
// bins leaks into beta as much as its window lets it.
TEST(EngineLifecycle, WindowOfTheAnalysis) {
    const std::vector<Tone> tones = {{10, 20e-6}, {12.5, 20e-6}, {20, 40e-6}};
    for (bool bipolar : {true, false}) {
        std::vector<std::vector<SpectralDataPercents>> records;
        for (const WindowCase& c : kWindowCases) {
            Engine e = CreateWithWindows(c, bipolar);
            ASSERT_TRUE(e);
            FeedEightSeconds(e.get(), bipolar, EightSeconds(tones));
            records.push_back(DrainPercents(e.get()));
            ASSERT_EQ(records.back().size(), 72u) << c.what;
        }
        const std::vector<SpectralDataPercents>& neither = records[0];
        const std::vector<SpectralDataPercents>& hann = records[1];
        const std::vector<SpectralDataPercents>& hamming = records[2];
        EXPECT_GT(std::fabs(neither.back().beta - hann.back().beta), 1e-3);
        EXPECT_GT(std::fabs(neither.back().beta - hamming.back().beta), 1e-3);
        EXPECT_GT(std::fabs(hann.back().beta - hamming.back().beta), 1e-3);
        for (std::size_t i = 0; i < std::size(kWindowCases); ++i) {
            const WindowCase& c = kWindowCases[i];
            const auto& expected = c.analysis == Window::Neither ? neither : (c.analysis == Window::Hann ? hann : hamming);
            EXPECT_EQ(0, std::memcmp(records[i].data(), expected.data(), expected.size() * sizeof expected[0]))
                << c.what << (bipolar ? ", bipolar" : ", two channels");
        }
    }
}

// The detectors' window shows in their total power, judged against a
// threshold of 19: the 40 uV beta line with its neighbours totals about 80 uV
// under Hann (half the line in each) and 74.3 uV under Hamming (0.43 of it),
// ratios of 0.24 (an artifact) and 0.26. In multi-channel mode the window
// setters leave the detectors alone.
TEST(EngineLifecycle, WindowOfTheDetectors) {
    ArtifactDetectSetting a = ArtifactDetection();
    a.detectByTotalPower = true;
    a.totalPowerThreshold = 19;
    for (bool bipolar : {true, false}) {
        for (const WindowCase& c : kWindowCases) {
            SCOPED_TRACE(testing::Message() << c.what << (bipolar ? ", bipolar" : ", two channels"));
            Engine e = CreateWithWindows(c, bipolar, a);
            ASSERT_TRUE(e);
            FeedEightSeconds(e.get(), bipolar);
            const Window detectors = bipolar || c.setter == Setter::None
                                         ? c.detectors
                                         : (c.hanning ? Window::Hann : Window::Hamming);
            EXPECT_EQ(Flag(MathLibIsBothSidesArtifacted, e.get()), detectors == Window::Hann);
            if (bipolar) {
                const int32_t quality = detectors == Window::Hann ? 24 : 26;
                EXPECT_EQ(Quality(e.get()), std::make_pair(quality, quality));
            }
        }
    }
}

// Settings that pass validation but give no detector: the engine is not
// created and the caller gets the detector's own status. (The sanitizer build
// shows that the stores and filters built before are released.)
TEST(EngineLifecycle, DetectorCreationFailureReturnsTheDetectorStatus) {
    for (bool bipolar : {true, false}) {
        MathLibSetting s = bipolar ? BipolarEngine() : ChannelsEngine(3);
        s.samplingRate = 0;
        s.fftWindow = 0;
        ArtifactSetting detector = DetectorSetting();
        detector.samplingRate = 0;
        detector.fftWindow = 0;
        OpStatus expected;
        ArtifactsMath* none = createArtifactsMath(1, detector, &expected);
        ASSERT_EQ(none, nullptr);
        ASSERT_FALSE(expected.success);
        ASSERT_EQ(expected.errorCode, 1002u);

        OpStatus status;
        std::memset(&status, 0x5a, sizeof status);
        MathLib* engine = createMathLib(s, ArtifactDetection(), Averaging(), &status);
        EXPECT_EQ(engine, nullptr);
        EXPECT_FALSE(status.success);
        EXPECT_EQ(status.errorCode, expected.errorCode);
        EXPECT_EQ(0, std::memcmp(status.message, expected.message, sizeof status.message));
    }
}

TEST(EngineLifecycle, SequenceThresholdSaturatesInsteadOfWrapping) {
    struct Case {
        int32_t winFreq, seconds, threshold;
    };
    const Case cases[] = {
        {25, 5, 125},
        {5, 4, 20},
        {25, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {25, 85899346, std::numeric_limits<int32_t>::max()},  // 25 x 85899346 = 2^31 + 3
        {25, 85899345, 2147483625},
    };
    for (const Case& c : cases) {
        MathLibSetting s = BipolarEngine();
        s.processWinFreq = c.winFreq;
        ArtifactDetectSetting a = ArtifactDetection();
        a.sequenceSeconds = c.seconds;
        Engine e = Create(s, a);
        ASSERT_TRUE(e);
        EXPECT_EQ(MathLibTestView::SequenceThreshold(*e), c.threshold) << c.seconds;
    }
}

// A calibration advances one step per analysed window: after 20 windows of a
// run of `length` windows it stands at 20 x 100 / length percent (truncated).
// Lengths of 1 s to one day (86400 s) are taken; a refused length leaves the
// default of 8 s (80 windows at 10 a second).
TEST(EngineLifecycle, CalibrationLengthIsRefusedOutsideOneSecondToADay) {
    struct Case {
        int32_t seconds;
        bool accepted;
        int32_t percents;  // after 20 analysed windows
    };
    const Case cases[] = {
        {3, true, 66},
        {1, true, 100},
        {0, false, 25},
        {-1, false, 25},
        {std::numeric_limits<int32_t>::min(), false, 25},
        {86400, true, 0},
        {86401, false, 25},
        {std::numeric_limits<int32_t>::max(), false, 25},
        {214748365, false, 25},  // 10 x 214748365 = 2^31 + 2 windows
    };
    MathLibSetting s = BipolarEngine();
    s.processWinFreq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        Engine e = CreateUnfiltered(s);
        ASSERT_TRUE(e);
        OpStatus status;
        EXPECT_EQ(MathLibSetCallibrationLength(e.get(), c.seconds, &status), c.accepted);
        EXPECT_EQ(status.success, c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(status.errorCode, 1u);
            EXPECT_STREQ(status.message, "Wrong calibration length!");
        }
        ASSERT_TRUE(Succeeded(MathLibStartCalibration(e.get(), &status), status));
        // 1000 samples in one push: windows ending at 500, 525, ... 975, all analysed.
        Push(e.get(), Stereo(kAlphaBeta, kAlphaBeta, 250, 0, 1000));
        Process(e.get());
        int32_t percents = -1;
        ASSERT_TRUE(Succeeded(MathLibGetCallibrationPercents(e.get(), &percents, &status), status));
        EXPECT_EQ(percents, c.percents);
        EXPECT_EQ(Flag(MathLibCalibrationFinished, e.get()), c.percents == 100);
    }
}

// The analysis setters show in the band records of the on-bin tones (no
// window function): band k sums the squared amplitudes of its bins (1 Hz
// apart), divided by its width in hertz (delta 3, theta 3, alpha 7, beta
// 11, gamma 25) or else by its weight; the fractions are of the sum. Before
// a calibration has finished delta is left out. The mental levels follow
// the fractions: instant beta and alpha are their shares of alpha + beta, or
// in the estimation mode 1 - alpha / beta and alpha / (2 theta + beta).
TEST(EngineLifecycle, SettersShowInTheReadOuts) {
    const double alphaPower = 20.0 * 20.0, betaPower = 40.0 * 40.0;
    const double alphaPerHz = alphaPower / 7 / (alphaPower / 7 + betaPower / 11);
    struct Case {
        const char* what;
        std::function<bool(MathLib*, OpStatus*)> set;
        double alpha, beta;       // the newest band record
        double instBeta, instAlpha;  // the newest mental record
    };
    const Case cases[] = {
        {"squared, the default", [](MathLib* e, OpStatus* s) { return MathLibSetSquaredSpectrum(e, true, s); }, alphaPerHz, 1 - alphaPerHz, 100 * (1 - alphaPerHz),
         100 * alphaPerHz},
        {"amplitudes, not squared",
         [](MathLib* e, OpStatus* s) { return MathLibSetSquaredSpectrum(e, false, s); },
         20.0 / 7 / (20.0 / 7 + 40.0 / 11), 40.0 / 11 / (20.0 / 7 + 40.0 / 11), 100 * 40.0 / 11 / (20.0 / 7 + 40.0 / 11),
         100 * 20.0 / 7 / (20.0 / 7 + 40.0 / 11)},
        {"not normalised",
         [](MathLib* e, OpStatus* s) { return MathLibSetSpectNormalizationByBandsWidth(e, false, s); }, 0.2, 0.8, 80.0,
         20.0},
        {"normalised by weights, alpha weighted 2",
         [](MathLib* e, OpStatus* s) {
             return MathLibSetSpectNormalizationByBandsWidth(e, false, s) &&
                    MathLibSetSpectNormalizationByCoeffs(e, true, s) &&
                    MathLibSetWeightsForSpectra(e, 1, 1, 2, 1, 1, s);
         },
         1.0 / 9, 8.0 / 9, 800.0 / 9, 100.0 / 9},
        {"weights ignored while normalised by width",
         [](MathLib* e, OpStatus* s) {
             return MathLibSetSpectNormalizationByCoeffs(e, true, s) && MathLibSetWeightsForSpectra(e, 1, 1, 2, 1, 1, s);
         },
         alphaPerHz, 1 - alphaPerHz, 100 * (1 - alphaPerHz), 100 * alphaPerHz},
        // The mask applies to the band read-out only.
        {"alpha masked out",
         [](MathLib* e, OpStatus* s) { return MathLibSetZeroSpectWaves(e, true, 1, 1, 0, 1, 1, s); }, 0.0, 1.0,
         100 * (1 - alphaPerHz), 100 * alphaPerHz},
        {"estimation mode", [](MathLib* e, OpStatus* s) { return MathLibSetMentalEstimationMode(e, true, s); },
         alphaPerHz, 1 - alphaPerHz, 100 * (1 - alphaPerHz / (1 - alphaPerHz)), 100 * alphaPerHz / (1 - alphaPerHz)},
    };
    ArtifactDetectSetting noWindow = ArtifactDetection();
    noWindow.useHamming = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine e = CreateUnfiltered(OnBins(true), noWindow);
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(c.set(e.get(), &status), status));
        FeedEightSeconds(e.get(), true);
        const std::vector<SpectralDataPercents> percents = DrainPercents(e.get());
        const std::vector<MentalData> mental = DrainMental(e.get());
        ASSERT_EQ(percents.size(), 72u);
        ASSERT_EQ(mental.size(), 72u);
        EXPECT_EQ(percents.back().delta, 0.0);
        EXPECT_NEAR(percents.back().theta, 0.0, 1e-12);
        EXPECT_NEAR(percents.back().alpha, c.alpha, 1e-12);
        EXPECT_NEAR(percents.back().beta, c.beta, 1e-12);
        EXPECT_NEAR(percents.back().gamma, 0.0, 1e-12);
        EXPECT_NEAR(mental.back().instBetaLevel, c.instBeta, 1e-9);
        EXPECT_NEAR(mental.back().instAlphaLevel, c.instAlpha, 1e-9);
    }
}

// A calibration started by the setter runs over the analysed windows and ends
// on the mean alpha and beta shares of its windows.
TEST(EngineLifecycle, CalibrationRunsOnceStarted) {
    const double alphaPerHz = 400.0 / 7 / (400.0 / 7 + 1600.0 / 11);
    ArtifactDetectSetting noWindow = ArtifactDetection();
    noWindow.useHamming = false;
    for (bool start : {false, true}) {
        Engine e = CreateUnfiltered(OnBins(true), noWindow);
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibSetCallibrationLength(e.get(), 2, &status), status));  // 20 windows
        if (start) {
            ASSERT_TRUE(Succeeded(MathLibStartCalibration(e.get(), &status), status));
        }
        FeedEightSeconds(e.get(), true);
        int32_t percents = -1;
        ASSERT_TRUE(Succeeded(MathLibGetCallibrationPercents(e.get(), &percents, &status), status));
        CalibrationVals values{-1, -1};
        ASSERT_TRUE(Succeeded(MathLibReadCalibrationVals(e.get(), &values, &status), status));
        EXPECT_EQ(Flag(MathLibCalibrationFinished, e.get()), start);
        EXPECT_EQ(percents, start ? 100 : 0);
        EXPECT_NEAR(values.alpha, start ? alphaPerHz : 0.0, 1e-12);
        EXPECT_NEAR(values.beta, start ? 1 - alphaPerHz : 0.0, 1e-12);
    }
}

// Weights the normalisation can divide by: 0 (the band counts as 0) or at
// least 1e-12, finite. On bins without a window function the band sums are
// 100, 400 and 1600 (x N^2) for theta, alpha and beta; weighted (1, w, 1, 1, 1)
// alpha is 400 / (100 / w + 2000), or 400 / 2000 for w = 0. A refused call
// changes nothing: the weights set before it, (1, 1, 2, 1, 1), give alpha
// 200 / 1900.
TEST(EngineLifecycle, WeightsForSpectraAreRefusedWhenTheyCannotDivide) {
    struct Case {
        double theta;  // its weight
        bool accepted;
    };
    const Case cases[] = {
        {0.0, true},   {-0.0, true},     {1e-12, true},   {1e300, true},    {std::nextafter(1e-12, 0.0), false},
        {5e-324, false}, {-1e-300, false}, {-1.0, false}, {NAN, false},     {INFINITY, false},
        {-INFINITY, false},
    };
    ArtifactDetectSetting noWindow = ArtifactDetection();
    noWindow.useHamming = false;
    const std::vector<double> signal = EightSeconds({{5, 10e-6}, {10, 20e-6}, {20, 40e-6}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        Engine e = CreateUnfiltered(OnBins(true), noWindow);
        ASSERT_TRUE(e);
        OpStatus status;
        ASSERT_TRUE(Succeeded(MathLibSetSpectNormalizationByBandsWidth(e.get(), false, &status), status));
        ASSERT_TRUE(Succeeded(MathLibSetSpectNormalizationByCoeffs(e.get(), true, &status), status));
        ASSERT_TRUE(Succeeded(MathLibSetWeightsForSpectra(e.get(), 1, 1, 2, 1, 1, &status), status));
        EXPECT_EQ(MathLibSetWeightsForSpectra(e.get(), 1, c.theta, 1, 1, 1, &status), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(status.errorCode, 1u);
            EXPECT_STREQ(status.message, "Wrong weights for spectra!");
        }
        FeedEightSeconds(e.get(), true, signal);
        const std::vector<SpectralDataPercents> percents = DrainPercents(e.get());
        ASSERT_EQ(percents.size(), 72u);
        const double theta = !c.accepted ? 100.0 : c.theta == 0.0 ? 0.0 : 100.0 / c.theta;
        const double alpha = !c.accepted ? 200.0 : 400.0;
        EXPECT_NEAR(percents.back().alpha, alpha / (theta + alpha + 1600.0), 1e-12);
        for (const SpectralDataPercents& p : percents) {
            for (double v : {p.delta, p.theta, p.alpha, p.beta, p.gamma}) ASSERT_TRUE(std::isfinite(v));
        }
    }
}

// Finite samples never give a NaN or infinite read-out, even with the
// smallest weights and samples that overflow the internal filters (which then
// return NaN: every later window of both sides is unusable).
TEST(EngineLifecycle, ExtremeFiniteSamplesGiveFiniteReadOuts) {
    for (bool bipolar : {true, false}) {
        for (double extreme : {std::numeric_limits<double>::max(), -1e303}) {
            SCOPED_TRACE(::testing::Message() << bipolar << " " << extreme);
            Engine e = Create(bipolar ? BipolarEngine() : ChannelsEngine(2));
            ASSERT_TRUE(e);
            OpStatus status;
            ASSERT_TRUE(Succeeded(MathLibSetSpectNormalizationByBandsWidth(e.get(), false, &status), status));
            ASSERT_TRUE(Succeeded(MathLibSetSpectNormalizationByCoeffs(e.get(), true, &status), status));
            ASSERT_TRUE(Succeeded(MathLibSetWeightsForSpectra(e.get(), 1e-12, 1e-12, 1e-12, 1e-12, 1e-12, &status), status));
            ASSERT_TRUE(Succeeded(MathLibSetCallibrationLength(e.get(), 1, &status), status));
            ASSERT_TRUE(Succeeded(MathLibStartCalibration(e.get(), &status), status));
            std::vector<double> signal = Sampled({{10, 30e-6}, {19, 15e-6}}, 250, 0, 4000);
            for (std::size_t n = 3000; n < 3003; ++n) signal[n] = extreme;
            for (std::size_t n = 0; n < signal.size(); n += 10) {
                PushSignals(e.get(), bipolar, {signal, signal}, n, 10);
                Process(e.get());
                std::vector<double> values;
                for (const SpectralDataPercents& p : DrainPercents(e.get()))
                    values.insert(values.end(), {p.delta, p.theta, p.alpha, p.beta, p.gamma});
                for (const MentalData& m : DrainMental(e.get()))
                    values.insert(values.end(), {m.relBetaLevel, m.relAlphaLevel, m.instBetaLevel, m.instAlphaLevel});
                RawSpectralVals raw{};
                CalibrationVals calibration{};
                ASSERT_TRUE(Succeeded(MathLibReadRawSpectralVals(e.get(), &raw, &status), status));
                ASSERT_TRUE(Succeeded(MathLibReadCalibrationVals(e.get(), &calibration, &status), status));
                values.insert(values.end(), {raw.alpha, raw.beta, calibration.alpha, calibration.beta});
                for (double v : values) ASSERT_TRUE(std::isfinite(v)) << "after sample " << n;
            }
            EXPECT_TRUE(Flag(MathLibCalibrationFinished, e.get()));
            EXPECT_TRUE(Flag(MathLibIsBothSidesArtifacted, e.get()));
        }
    }
}

}  // namespace
