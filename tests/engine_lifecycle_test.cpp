// Engine construction, derived sizes, detectors, setters and creation failure.
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstring>
#include <fstream>
#include <limits>
#include <string>

#include "artifacts/ArtifactsMath.h"
#include "engine_test_support.h"
#include "engine_test_view.h"

using OrvikMath::Testing::MathLibTestView;
using namespace EngineTest;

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
        Engine e = Create(Bipolar(c.rate, c.winFreq, c.fftWindow), Artifacts(), {c.mentalSeconds, 1});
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

// The window choice of the settings reaches the engine's analysis and every
// detector; Hann wins when both are asked for.
TEST(EngineLifecycle, WindowFunctionFromTheSettings) {
    struct Case {
        bool hanning, hamming;
        bool engineHann, engineHamming, detectorHann;
    };
    const Case cases[] = {
        {true, true, true, false, true},
        {true, false, true, false, true},
        {false, true, false, true, false},
        {false, false, false, false, false},
    };
    for (bool bipolar : {true, false}) {
        for (const Case& c : cases) {
            ArtifactDetectSetting a = Artifacts();
            a.useHanning = c.hanning;
            a.useHamming = c.hamming;
            Engine e = Create(bipolar ? Bipolar() : Channels(3), a);
            ASSERT_TRUE(e);
            EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*e).HanningOn(), c.engineHann);
            EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*e).HammingOn(), c.engineHamming);
            std::vector<ArtifactsMath*> detectors = MathLibTestView::ChannelDetectors(*e);
            if (bipolar) detectors = {MathLibTestView::LeftDetector(*e), MathLibTestView::RightDetector(*e)};
            for (ArtifactsMath* d : detectors) EXPECT_EQ(d->useHanning, c.detectorHann);
        }
    }
}

TEST(EngineLifecycle, DetectorsAndTheirChannelNumbers) {
    Engine bipolar = Create(Bipolar());
    ASSERT_TRUE(bipolar);
    ASSERT_NE(MathLibTestView::LeftDetector(*bipolar), nullptr);
    ASSERT_NE(MathLibTestView::RightDetector(*bipolar), nullptr);
    EXPECT_EQ(MathLibTestView::LeftDetector(*bipolar)->channel, 1);
    EXPECT_EQ(MathLibTestView::RightDetector(*bipolar)->channel, 2);
    EXPECT_TRUE(MathLibTestView::ChannelDetectors(*bipolar).empty());

    Engine channels = Create(Channels(4));
    ASSERT_TRUE(channels);
    EXPECT_EQ(MathLibTestView::LeftDetector(*channels), nullptr);
    EXPECT_EQ(MathLibTestView::RightDetector(*channels), nullptr);
    const std::vector<ArtifactsMath*> detectors = MathLibTestView::ChannelDetectors(*channels);
    ASSERT_EQ(detectors.size(), 4u);
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(detectors[static_cast<std::size_t>(c)]->channel, c);
}

// The detector settings of the record are handed on to every detector.
TEST(EngineLifecycle, DetectorsAreConfiguredFromTheSettings) {
    ArtifactDetectSetting a = {60, 30, 700000, 1234567, 5, true, false, false, 42};
    Engine e = Create(Channels(2), a);
    ASSERT_TRUE(e);
    for (ArtifactsMath* d : MathLibTestView::ChannelDetectors(*e)) {
        EXPECT_EQ(d->amplitudeThreshold, 60);
        EXPECT_EQ(d->bandPowerThreshold, 700000);
        EXPECT_EQ(d->badSamplesPercent, 30);
        EXPECT_EQ(d->qualityHistoryLength, 42);
        EXPECT_TRUE(d->detectByTotalPower);
        EXPECT_EQ(d->totalPowerThreshold, 1234567);
    }
    a.detectByTotalPower = false;
    Engine plain = Create(Bipolar(), a);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(MathLibTestView::LeftDetector(*plain)->detectByTotalPower);
    EXPECT_EQ(MathLibTestView::LeftDetector(*plain)->totalPowerThreshold, 30000000);  // the detector's own default
}

// Settings that pass validation but give no detector: the engine is not
// created and the caller gets the detector's own status. (The sanitizer build
// shows that the stores and filters built before are released.)
TEST(EngineLifecycle, DetectorCreationFailureReturnsTheDetectorStatus) {
    for (bool bipolar : {true, false}) {
        MathLibSetting s = bipolar ? Bipolar(0, 25, 0) : Channels(3, 0, 25, 0);
        OpStatus expected;
        ArtifactsMath* none = createArtifactsMath(1, ArtifactSetting{0, 25, 0}, &expected);
        ASSERT_EQ(none, nullptr);
        ASSERT_FALSE(expected.success);

        OpStatus status;
        std::memset(&status, 0x5a, sizeof status);
        MathLib* engine = createMathLib(s, Artifacts(), Mental(), &status);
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
        ArtifactDetectSetting a = Artifacts();
        a.sequenceSeconds = c.seconds;
        Engine e = Create(Bipolar(250, c.winFreq, 500), a);
        ASSERT_TRUE(e);
        EXPECT_EQ(MathLibTestView::SequenceThreshold(*e), c.threshold) << c.seconds;
    }
}

TEST(EngineLifecycle, CalibrationLengthIsRefusedWhenItCannotBeFormed) {
    struct Case {
        int32_t seconds;
        bool accepted;
        int32_t length;  // windows afterwards; the engine has processWinFreq 10
    };
    const Case cases[] = {
        {3, true, 30},
        {1, true, 10},
        {0, false, 80},
        {-1, false, 80},
        {std::numeric_limits<int32_t>::min(), false, 80},
        {std::numeric_limits<int32_t>::max(), false, 80},  // the product overflows
        {214748365, false, 80},                            // 10 x 214748365 = 2^31 + 2
    };
    for (const Case& c : cases) {
        Engine e = Create(Bipolar(250, 10, 500));
        ASSERT_TRUE(e);
        OpStatus status;
        EXPECT_EQ(MathLibSetCallibrationLength(e.get(), c.seconds, &status), c.accepted) << c.seconds;
        if (!c.accepted) {
            EXPECT_EQ(status.errorCode, 1u);
            EXPECT_STREQ(status.message, "Wrong calibration length!");
        }
        EXPECT_EQ(MathLibTestView::MentalEstimatorOf(*e).CalibrationLength(), c.length);
    }
}

// A length that fits in 32 bits but whose pairs (34 GB) cannot be allocated.
// Only where the allocation is sure to fail instead of being overcommitted,
// and not under AddressSanitizer, which ends the program on such a request.
TEST(EngineLifecycle, CalibrationLengthIsRefusedWhenItCannotBeAllocated) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer aborts on allocation failure";
#endif
    const double bytes = 2147483625.0 * 16;
    std::ifstream policy("/proc/sys/vm/overcommit_memory");
    int overcommit = 1;
    policy >> overcommit;
    struct sysinfo info {};
    sysinfo(&info);
    const double memory = (static_cast<double>(info.totalram) + static_cast<double>(info.totalswap)) * info.mem_unit;
    if (overcommit == 1 || memory >= bytes) GTEST_SKIP() << "the allocation could succeed here";

    Engine e = Create(Bipolar(250, 25, 500));
    ASSERT_TRUE(e);
    OpStatus status;
    EXPECT_FALSE(MathLibSetCallibrationLength(e.get(), 85899345, &status));
    EXPECT_STREQ(status.message, "Wrong calibration length!");
    EXPECT_EQ(MathLibTestView::MentalEstimatorOf(*e).CalibrationLength(), 200);
}

// The window setters only switch on. In the band analysis Hamming wins once it
// is on; the bipolar detectors follow only the Hann setter (a Hann choice
// lasting); the channel detectors keep the window of their creation.
TEST(EngineLifecycle, WindowSetters) {
    using Quelvan::WindowFunction;
    ArtifactDetectSetting hann = Artifacts();
    hann.useHanning = true;
    Engine bipolar = Create(Bipolar(), hann);
    ASSERT_TRUE(bipolar);
    OpStatus status;
    EXPECT_TRUE(MathLibSetHammingWinSpect(bipolar.get(), &status));
    EXPECT_TRUE(MathLibTestView::BandAnalyzerOf(*bipolar).HammingOn());
    EXPECT_TRUE(MathLibTestView::BandAnalyzerOf(*bipolar).HanningOn());
    EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*bipolar).Window(), WindowFunction::Hamming);
    EXPECT_TRUE(MathLibTestView::LeftDetector(*bipolar)->useHanning);


    Engine plain = Create(Bipolar());  // useHamming
    ASSERT_TRUE(plain);
    EXPECT_TRUE(MathLibSetHanningWinSpect(plain.get(), &status));
    EXPECT_TRUE(MathLibTestView::BandAnalyzerOf(*plain).HanningOn());
    EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*plain).Window(), WindowFunction::Hamming);
    EXPECT_TRUE(MathLibTestView::LeftDetector(*plain)->useHanning);
    EXPECT_TRUE(MathLibTestView::RightDetector(*plain)->useHanning);

    ArtifactDetectSetting none = Artifacts();
    none.useHamming = false;
    Engine unwindowed = Create(Bipolar(), none);
    ASSERT_TRUE(unwindowed);
    EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*unwindowed).Window(), WindowFunction::Rectangular);
    EXPECT_TRUE(MathLibSetHanningWinSpect(unwindowed.get(), &status));
    EXPECT_EQ(MathLibTestView::BandAnalyzerOf(*unwindowed).Window(), WindowFunction::Hann);

    Engine channels = Create(Channels(2));
    ASSERT_TRUE(channels);
    EXPECT_TRUE(MathLibSetHanningWinSpect(channels.get(), &status));
    EXPECT_TRUE(MathLibTestView::BandAnalyzerOf(*channels).HanningOn());
    for (ArtifactsMath* d : MathLibTestView::ChannelDetectors(*channels)) EXPECT_FALSE(d->useHanning);
}

TEST(EngineLifecycle, SettersReachTheirFields) {
    Engine e = Create(Bipolar());
    ASSERT_TRUE(e);
    OpStatus status;
    EXPECT_TRUE(MathLibSetPrioritySide(e.get(), 7, &status));
    EXPECT_EQ(MathLibTestView::PrioritySide(*e), 7);
    EXPECT_TRUE(MathLibSetSquaredSpectrum(e.get(), false, &status));
    EXPECT_FALSE(MathLibTestView::BandAnalyzerOf(*e).SquaredSpectrum());
    EXPECT_TRUE(MathLibSetSpectNormalizationByBandsWidth(e.get(), false, &status));
    EXPECT_FALSE(MathLibTestView::BandAnalyzerOf(*e).NormalizationByBandsWidth());
    EXPECT_TRUE(MathLibSetSpectNormalizationByCoeffs(e.get(), true, &status));
    EXPECT_TRUE(MathLibTestView::BandAnalyzerOf(*e).NormalizationByCoeffs());
    EXPECT_TRUE(MathLibSetMentalEstimationMode(e.get(), true, &status));
    EXPECT_TRUE(MathLibTestView::MentalEstimatorOf(*e).MentalEstimationMode());
    EXPECT_TRUE(MathLibStartCalibration(e.get(), &status));
    EXPECT_TRUE(MathLibTestView::MentalEstimatorOf(*e).Calibrating());
}

}  // namespace
