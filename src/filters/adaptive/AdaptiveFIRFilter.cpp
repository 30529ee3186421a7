#include "filters/adaptive/AdaptiveFIRFilter.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/MathConstants.h"
#include "filters/builtin/BuiltinTexts.h"

namespace Quelvan::Filters::Adaptive {

namespace {

using Impl::Algorithms::IIRFilters::IIRFilter;
using Quelvan::kPi;
constexpr int32_t kDecimatedPath = 16;
constexpr double kMaxReferenceLevel = 100000.0;
constexpr std::size_t kEnergyHistoryLength = 200;

// Products of 32-bit integers with 32-bit wrap-around, without the undefined
// behaviour of signed overflow.
int32_t Multiply32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// ((fs div D) * 2) div F in 32-bit integers; 0 (or negative after overflow)
// when the record leaves no room for a reference.
int32_t ReferenceLengthOf(const AdaptiveFIRParam& p) {
    return Multiply32(p.sampleRate / p.decimation, 2) / p.interferenceFrequency;
}

// Ten harmonics of F at the rate fs div D: amplitude A/m for m = 1..5 and A/6
// for m = 6..10, the products m F i formed in 32-bit integers.
std::vector<double> MakeReferenceTable(const AdaptiveFIRParam& p, int32_t length) {
    const int32_t rate = p.sampleRate / p.decimation;
    const double omega = 2.0 * kPi / static_cast<double>(rate);
    const double a = p.amplitude;
    std::vector<double> table(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        double s[11];
        for (int32_t m = 1; m <= 10; ++m) {
            const int32_t phase = Multiply32(Multiply32(m, p.interferenceFrequency), i);
            s[m] = std::sin(static_cast<double>(phase) * omega);
        }
        double v = a * s[1];
        v = v + (a / 2.0) * s[2];
        v = v + (a / 3.0) * s[3];
        v = v + (a / 4.0) * s[4];
        v = v + (a / 5.0) * s[5];
        v = v + (a / 6.0) * ((((s[6] + s[7]) + s[8]) + s[9]) + s[10]);
        table[static_cast<std::size_t>(i)] = v;
    }
    return table;
}

// Mean square of the smoothed first difference
// (2 x[k+4] + x[k+3] - x[k+1] - 2 x[k]) / 8 over the block.
double BlockEnergy(const double* data, int32_t count) {
    double sum = 0.0;
    for (int32_t k = 0; k + 4 < count; ++k) {
        const double d = ((data[k + 4] + data[k + 4]) + data[k + 3] - data[k + 1] - (data[k] + data[k])) * 0.125;
        sum += d * d;
    }
    return (1.0 / static_cast<double>(count - 4)) * sum;
}

// Smallest mean of the history's consecutive groups of four, from the front
// (one group of all entries when there are fewer than four), that lies in
// (0, 100000); 100000 when there is none.
double ReferenceLevel(const std::deque<double>& history) {
    const std::size_t n = history.size();
    const std::size_t group = n < 4 ? n : 4;
    double level = kMaxReferenceLevel;
    for (std::size_t start = 0; group > 0 && start + group <= n; start += group) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + group; ++i) sum += history[i];
        const double mean = sum / static_cast<double>(group);
        if (mean > 0.0 && mean < kMaxReferenceLevel && mean < level) level = mean;
    }
    return level;
}

template <typename T>
void Release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

}  // namespace

void AdaptiveFIRFilter::CheckParam(const AdaptiveFIRParam& p) {
    if (p.taps <= 0) throw std::invalid_argument("Adaptive FIR filter needs a positive number of taps");
    if (p.sampleRate <= 0) throw std::invalid_argument("Adaptive FIR filter needs a positive sample rate");
    if (p.interferenceFrequency <= 0)
        throw std::invalid_argument("Adaptive FIR filter needs a positive interference frequency");
    if (p.decimation <= 0) throw std::invalid_argument("Adaptive FIR filter needs a positive decimation");
    if (p.amplitude == 0.0) throw std::invalid_argument("Adaptive FIR filter needs a non-zero amplitude");
    if (p.stepSize == 0.0) throw std::invalid_argument("Adaptive FIR filter needs a non-zero step size");
    if (ReferenceLengthOf(p) <= 0)
        throw std::invalid_argument("Adaptive FIR filter: interference frequency too high for the rate");
    if (p.taps > kMaxTaps) throw std::invalid_argument("Adaptive FIR filter: too many taps");
    if (ReferenceLengthOf(p) > kMaxReferenceLength)
        throw std::invalid_argument("Adaptive FIR filter: reference table too long");
}

AdaptiveFIRFilter::AdaptiveFIRFilter(const AdaptiveFIRParam& param)
    : stepSize_((CheckParam(param), param.stepSize)),
      weights_(static_cast<std::size_t>(param.taps), 0.0),
      referenceDelay_(weights_.size()),
      referenceLength_(ReferenceLengthOf(param)),
      decimation_(param.decimation),
      outputDelay_(kOutputDelay, 0.0),
      referenceTable_(MakeReferenceTable(param, referenceLength_)),
      interpolation_(std::make_unique<Fir::FIRFilter>(Builtin::LowPass200Text())),
      antiAlias_(std::make_unique<Fir::FIRFilter>(Builtin::LowPass200Text())) {
    if (decimation_ == 1) {
        errorPreFilter_ = std::make_unique<IIRFilter>(Builtin::kErrorHighPassFullRate.text);
    } else if (decimation_ == kDecimatedPath) {
        errorPreFilter_ = std::make_unique<IIRFilter>(Builtin::kErrorHighPassSixteenthRate.text);
    }
}

double AdaptiveFIRFilter::Filter(double x) {
    if (weights_.empty()) return 0.0;
    if (referenceIndex_ == referenceLength_) referenceIndex_ = 0;
    referenceDelay_.Push(referenceTable_[static_cast<std::size_t>(referenceIndex_)]);

    // The estimate and the LMS update both run from the oldest reference value
    // (weight N-1) to the newest (weight 0).
    const double y = referenceDelay_.Convolve(weights_);
    if (adaptationEnabled_) {
        const double difference = x - y;
        const double e = errorPreFilter_ ? errorPreFilter_->Filter(difference) : difference;
        referenceDelay_.ForEachOldestFirst(
            [&](std::size_t k, double r) { weights_[k] = (r * stepSize_) * e + weights_[k]; });
    }
    ++referenceIndex_;
    return y;
}

void AdaptiveFIRFilter::FilterBlock(double* data, int32_t* count) {
    const int32_t c = *count;
    if (c < 5) {
        for (int32_t i = 0; i < c; ++i) data[i] = Filter(data[i]);
        return;
    }
    const double energy = BlockEnergy(data, c);
    energyHistory_.push_back(energy);
    adaptationEnabled_ = 2.5 * ReferenceLevel(energyHistory_) >= energy;
    if (energyHistory_.size() > kEnergyHistoryLength) energyHistory_.pop_front();

    if (decimation_ != kDecimatedPath) {
        for (int32_t i = 0; i < c; ++i) data[i] = Filter(data[i]);
        return;
    }
    FilterDecimated(data, count);
}

void AdaptiveFIRFilter::FilterDecimated(double* data, int32_t* count) {
    if (weights_.empty()) return;  // cleared: nothing to subtract, no delay line
    const std::size_t c = static_cast<std::size_t>(*count);
    const std::size_t d = static_cast<std::size_t>(kDecimatedPath);
    raw_.assign(data, data + c);
    for (std::size_t i = 0; i < c; ++i) data[i] = antiAlias_->Filter(data[i]);

    const std::size_t m = c / d;
    decimated_.resize(m);
    for (std::size_t j = 0; j < m; ++j) decimated_[j] = data[j * d];
    for (std::size_t j = 0; j < m; ++j) decimated_[j] = Filter(decimated_[j]);

    // data becomes the interpolated estimate: each decimated estimate followed by
    // 15 zeros, zeros after the last of them.
    for (std::size_t j = 0; j < c; ++j) {
        const double up = (j < m * d && j % d == 0) ? decimated_[j / d] : 0.0;
        data[j] = 16.0 * interpolation_->Filter(up);
    }

    const std::size_t delay = static_cast<std::size_t>(kOutputDelay);
    std::size_t position = static_cast<std::size_t>(outputDelayPosition_);
    std::size_t start = 0;
    if (firstBlock_) {
        // Fill the rest of the output delay line; position counts the samples in it.
        const std::size_t missing = delay - position;
        start = std::min(c, missing);
        for (std::size_t i = 0; i < start; ++i) {
            outputDelay_[position] = raw_[i];
            position = position + 1 == delay ? 0 : position + 1;
        }
        if (c >= missing) firstBlock_ = false;
    }
    // Output k pairs the raw sample 200 steps older with the estimate at k.
    std::size_t out = 0;
    for (std::size_t k = start; k < c; ++k) {
        const double delayed = outputDelay_[position];
        outputDelay_[position] = raw_[k];
        position = position + 1 == delay ? 0 : position + 1;
        data[out++] = delayed - data[k];
    }
    outputDelayPosition_ = static_cast<int32_t>(position);
    *count = static_cast<int32_t>(out);
}

void AdaptiveFIRFilter::Reset() { referenceDelay_.Reset(); }

void AdaptiveFIRFilter::ClearParams() {
    Release(weights_);
    referenceDelay_.Release();
    Release(referenceTable_);
    Release(outputDelay_);
    Release(raw_);
    Release(decimated_);
    if (errorPreFilter_) errorPreFilter_->ClearParams();
    interpolation_->ClearParams();
    antiAlias_->ClearParams();
}

}  // namespace Quelvan::Filters::Adaptive
