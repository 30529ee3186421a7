// The settings records of the C interface as the tests and benchmarks use
// them, built field by field. Each function returns the usual record; a test
// changes the fields it is about by name:
//
//     MathLibSetting setting = BipolarEngine();
//     setting.fftWindow = 1000;
//
// No test framework here: the benchmarks include it too.
#pragma once

#include <cstdint>

#include "quelvan.h"

namespace Quelvan::Testing {

// A bipolar engine at 250 Hz: 25 windows per second of 500 samples, 4 s skipped.
inline MathLibSetting BipolarEngine() {
    MathLibSetting setting{};
    setting.samplingRate = 250;
    setting.processWinFreq = 25;
    setting.fftWindow = 500;
    setting.skipSeconds = 4;
    setting.bipolarMode = true;
    setting.channelCount = 1;
    setting.analysisChannel = 0;
    return setting;
}

// The same timing for a multi-channel engine analysing channel 0.
inline MathLibSetting ChannelsEngine(int32_t channelCount) {
    MathLibSetting setting = BipolarEngine();
    setting.bipolarMode = false;
    setting.channelCount = channelCount;
    return setting;
}

// The engine's detectors: 100 uV, half the samples may be bad, band power
// judged (the total-power threshold is only kept), unusable for 5 s makes a
// sequence, Hamming window, quality over 100 windows.
inline ArtifactDetectSetting ArtifactDetection() {
    ArtifactDetectSetting setting{};
    setting.amplitudeThreshold = 100;
    setting.badSamplesPercent = 50;
    setting.bandPowerThreshold = 800000;
    setting.totalPowerThreshold = 30000000;
    setting.sequenceSeconds = 5;
    setting.detectByTotalPower = false;
    setting.useHanning = false;
    setting.useHamming = true;
    setting.qualityHistoryLength = 100;
    return setting;
}

// Mental levels and band fractions averaged over one second each.
inline MentalAndSpectralSetting Averaging() {
    MentalAndSpectralSetting setting{};
    setting.mentalAverageSeconds = 1;
    setting.spectralAverageSeconds = 1;
    return setting;
}

// A stand-alone artifact detector at 250 Hz judging one-second windows, 25 per second.
inline ArtifactSetting DetectorSetting() {
    ArtifactSetting setting{};
    setting.samplingRate = 250;
    setting.processWinFreq = 25;
    setting.fftWindow = 250;
    return setting;
}

}  // namespace Quelvan::Testing
