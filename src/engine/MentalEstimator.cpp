/*
 * Turns the band fractions of analysed windows into records of four levels and derives the alpha
 * and beta baselines for the relative levels from a calibration run. ComputeLevels, AppendEmpty
 * and RepeatLast each end in PushAndSmooth, which adds one raw record to mentalHistory_ and one
 * smoothed record to mentalOut_. ReadMental drains mentalOut_ alone, so smoothing carries on
 * across reads. Until a calibration run completes, both baselines are 0 and so are the relative
 * levels.
 */
#include "engine/MentalEstimator.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "engine/ReadOutDrain.h"

namespace Quelvan::Engine {

namespace {

double Clamp100(double v) { return v < 0 ? 0.0 : (v > 100 ? 100.0 : v); }

// Field-wise mean of the newest n records (1 <= n <= size of the store).
MentalData MeanOfNewest(const SampleRing<MentalData>& records, std::size_t n) {
    const std::size_t size = records.size();
    MentalData sum{};
    // Index 0 is the oldest record, so with size 10 and n 4 this reads 6 to 9. An n above size
    // would wrap the unsigned subtraction, which is why callers compare the two first.
    for (std::size_t i = size - n; i < size; ++i) {
        const MentalData& r = records.at(i);
        sum.relBetaLevel += r.relBetaLevel;
        sum.relAlphaLevel += r.relAlphaLevel;
        sum.instBetaLevel += r.instBetaLevel;
        sum.instAlphaLevel += r.instAlphaLevel;
    }
    const double d = static_cast<double>(n);
    return MentalData{sum.relBetaLevel / d, sum.relAlphaLevel / d, sum.instBetaLevel / d, sum.instAlphaLevel / d};
}

}  // namespace

MentalEstimator::MentalEstimator(int32_t processWinFreq, int32_t mentalAverageWins, int32_t calibrationLength)
    : processWinFreq_(processWinFreq),
      mentalAverageWins_(mentalAverageWins),
      calibrationLength_(calibrationLength),
      calibrationPairs_(static_cast<std::size_t>(std::max(calibrationLength, 0))) {}

bool MentalEstimator::SetCalibrationLength(int32_t windows) {
    if (windows <= 0) return false;
    // Built aside and swapped in last, so a failed allocation leaves the old pairs and length
    // matching each other.
    std::vector<std::pair<double, double>> pairs;
    try {
        pairs.resize(static_cast<std::size_t>(windows));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    calibrationPairs_.swap(pairs);
    calibrationLength_ = windows;
    return true;
}

void MentalEstimator::CalibrationStep(double alpha, double beta) {
    const int32_t length = calibrationLength_;
    if (length <= 0) return;  // no pairs to average: the run cannot finish
    int32_t n = calibrationCounter_;
    if (n > length) return;  // the length was lowered below the counter during the run
    if (n < length) {
        const double s = alpha + beta;
        // A window without alpha and beta still takes a slot as a zero pair, which lowers both
        // baselines.
        calibrationPairs_[static_cast<std::size_t>(n)] = s > 0 ? std::make_pair(alpha / s, beta / s)
                                                             : std::make_pair(0.0, 0.0);
        n = n + 1;
        calibrationCounter_ = n;
        // Truncated, so 3 of 8 windows show 37; multiplying by 100.0 keeps the product out of
        // 32-bit integers.
        calibrationPercents_ = static_cast<int32_t>(n * 100.0 / length);
    }
    // Tested after the increment, so the window that fills the last pair also completes the run.
    if (n == length) {
        calibrationPercents_ = 100;
        double sumAlpha = 0.0;
        double sumBeta = 0.0;
        for (const auto& pair : calibrationPairs_) {
            sumAlpha += pair.first;
            sumBeta += pair.second;
        }
        calAlpha_ = sumAlpha / length;
        calBeta_ = sumBeta / length;
        // The next run overwrites the pairs from slot 0, while the baselines just stored stay in
        // use until it completes.
        calibrationCounter_ = 0;
        calibrating_ = false;
        calibrationFinished_ = true;
    }
}

void MentalEstimator::ComputeLevels(const SampleRing<BandValues>& percentsHistory) {
    const std::size_t size = percentsHistory.size();
    const std::size_t wins = static_cast<std::size_t>(std::max(mentalAverageWins_, 0));
    // Too short a history still yields a record, a zero one; the test for 0 also guards the
    // divisions by wins.
    if (wins == 0 || size < wins) {
        current_ = MentalData{};
        PushAndSmooth();
        return;
    }

    double theta = 0.0;
    double alpha = 0.0;
    double beta = 0.0;
    for (std::size_t i = size - wins; i < size; ++i) {
        const BandValues& r = percentsHistory.at(i);
        theta += r[Band::kTheta];
        alpha += r[Band::kAlpha];
        beta += r[Band::kBeta];
    }
    theta = theta / static_cast<double>(wins);
    alpha = alpha / static_cast<double>(wins);
    beta = beta / static_cast<double>(wins);

    const double s = alpha + beta;
    double ra = 0.0;
    double rb = 0.0;
    if (s > 0) {
        ra = alpha / s;
        rb = beta / s;
    } else {
        // The default mode below leaves these zeros standing when s is 0; the other mode
        // overwrites both.
        current_.instBetaLevel = 0.0;
        current_.instAlphaLevel = 0.0;
    }

    // Relative to the calibration: 0 at the calibrated share, 100 at the
    // share of a full level; deliberately not limited to 100.
    constexpr double kFullBetaShare = 0.85;
    constexpr double kFullAlphaShare = 0.95;
    // A baseline of 0 counts as none, and one equal to the full share would divide by zero. With
    // calBeta_ 0.25 and rb 0.55 the level is 0.30 / 0.60 * 100 = 50.
    current_.relBetaLevel = (calBeta_ == 0 || rb < calBeta_ || calBeta_ == kFullBetaShare)
                                ? 0.0
                                : (rb - calBeta_) / (kFullBetaShare - calBeta_) * 100;
    current_.relAlphaLevel = (calAlpha_ == 0 || ra < calAlpha_ || calAlpha_ == kFullAlphaShare)
                                 ? 0.0
                                 : (ra - calAlpha_) / (kFullAlphaShare - calAlpha_) * 100;

    if (!mentalEstimationMode_) {
        if (s > 0) {
            current_.instBetaLevel = Clamp100(rb * 100);
            current_.instAlphaLevel = Clamp100(ra * 100);
        }
    } else {
        // With theta 0.2, alpha 0.1 and beta 0.4 the beta level is 75 and the alpha level 0.1 /
        // 0.8 * 100 = 12.5. Alpha at or above beta gives a beta level of 0.
        current_.instBetaLevel = beta > 0 ? Clamp100((1 - alpha / beta) * 100) : 0.0;
        const double d = 2 * theta + beta;
        current_.instAlphaLevel = d > 0 ? Clamp100(alpha / d * 100) : 0.0;
    }
    PushAndSmooth();
}

void MentalEstimator::AppendEmpty() {
    current_ = MentalData{};
    PushAndSmooth();
}

void MentalEstimator::RepeatLast() { PushAndSmooth(); }

void MentalEstimator::PushAndSmooth() {
    // Pushed before the mean is taken, so the newest record is part of it.
    mentalHistory_.push(current_);
    // smoothMental: the mean of the newest processWinFreq / 2 records.
    const std::size_t size = mentalHistory_.size();
    // Integer halving: 5 gives 2, while 0 and 1 give 0 and turn smoothing off. Raw records go out
    // until n of them are stored.
    const std::size_t n = static_cast<std::size_t>(std::max(processWinFreq_ / 2, 0));
    if (n == 0 || size < n) {
        mentalOut_.push(current_);
        return;
    }
    mentalOut_.push(MeanOfNewest(mentalHistory_, n));
}

void MentalEstimator::ReadMental(MentalData* out, int32_t* count) {
    Quelvan::Engine::DrainReadOut(mentalOut_, out, count, [](const MentalData& r) { return r; });
}

MentalData MentalEstimator::Average(int32_t count) const {
    // The count widened to 64 unsigned bits: a negative count is always too many.
    const uint64_t wanted = static_cast<uint64_t>(static_cast<int64_t>(count));
    const std::size_t size = mentalOut_.size();
    // A count of 0 would divide by zero in the mean. Right after a drain any count gets current_,
    // which is unsmoothed, whereas the mean is over smoothed records.
    if (count == 0 || size < wanted) return current_;
    return MeanOfNewest(mentalOut_, static_cast<std::size_t>(wanted));
}

}  // namespace Quelvan::Engine
