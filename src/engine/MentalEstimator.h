#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/SampleRing.h"
#include "engine/BandAnalyzer.h"
#include "quelvan.h"

namespace Quelvan::Engine {

// Calibration on the alpha and beta shares of analysed windows, and the four
// mental levels derived from the band-fraction history, with their history and
// the smoothed read-out store. The engine feeds it after the band analysis of
// each window (MathLib::AnalyzeWindow).
class MentalEstimator {
public:
    static constexpr std::size_t kMentalHistoryCapacity = 150;
    static constexpr std::size_t kMentalOutCapacity = 150;

    // calibrationLength in windows; a value <= 0 leaves no calibration pairs
    // (the engine passes 8 s worth: 8 x processWinFreq).
    MentalEstimator(int32_t processWinFreq, int32_t mentalAverageWins, int32_t calibrationLength);

    // Replaces the calibration pairs by `windows` zero pairs; the counter stays.
    // Returns false, changing nothing, when windows <= 0 or the pairs cannot be allocated.
    bool SetCalibrationLength(int32_t windows);
    // Starts a calibration, or lets a running one go on where it is.
    void StartCalibration() { calibrating_ = true; }
    bool Calibrating() const { return calibrating_; }
    void SetMentalEstimationMode(bool on) { mentalEstimationMode_ = on; }
    bool MentalEstimationMode() const { return mentalEstimationMode_; }

    // alpha, beta: the analysed window's band fractions.
    void CalibrationStep(double alpha, double beta);
    // The mental record of an analysed window from the newest mentalAverageWins
    // band-fraction records; pushed and smoothed.
    void ComputeLevels(const SampleRing<BandValues>& percentsHistory);
    // A window that cannot be analysed yet: a zero record.
    void AppendEmpty();
    // A skipped or unusable window: the current record once more.
    void RepeatLast();

    // Drains the read-out store (Quelvan::Engine::DrainReadOut).
    void ReadMental(MentalData* out, int32_t* count);
    int32_t MentalSize() const { return static_cast<int32_t>(mentalOut_.size()); }
    // Mean of the newest `count` read-out records, or the current record when
    // count is 0 or more than are stored (a negative count included).
    MentalData Average(int32_t count) const;

    CalibrationVals Calibration() const { return CalibrationVals{calAlpha_, calBeta_}; }
    bool CalibrationFinished() const { return calibrationFinished_; }
    int32_t CalibrationPercents() const { return calibrationPercents_; }
    int32_t CalibrationLength() const { return calibrationLength_; }
    int32_t CalibrationCounter() const { return calibrationCounter_; }
    const MentalData& Current() const { return current_; }
    const SampleRing<MentalData>& MentalHistory() const { return mentalHistory_; }
    const SampleRing<MentalData>& MentalOut() const { return mentalOut_; }

private:
    void PushAndSmooth();

    int32_t processWinFreq_;
    int32_t mentalAverageWins_;
    int32_t calibrationLength_;
    int32_t calibrationCounter_ = 0;
    int32_t calibrationPercents_ = 0;
    std::vector<std::pair<double, double>> calibrationPairs_;
    double calAlpha_ = 0.0;
    double calBeta_ = 0.0;
    bool calibrating_ = false;
    bool calibrationFinished_ = false;
    bool mentalEstimationMode_ = false;

    MentalData current_{};  // the record of the newest window
    SampleRing<MentalData> mentalHistory_{kMentalHistoryCapacity};
    SampleRing<MentalData> mentalOut_{kMentalOutCapacity};
};

}  // namespace Quelvan::Engine
