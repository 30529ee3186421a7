// The canceller on real EEG: an OpenBCI recording (250 Hz, 90 s, alpha on
// EXG7) with a synthetic mains interference of 50 Hz and its harmonics added.
// The 50 Hz power must drop by 20 dB or more over the second half of the
// recording while the alpha band (8-13 Hz) changes by less than 10 %.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filters/adaptive/AdaptiveFIRFilter.h"

namespace {

using Quelvan::Filters::Adaptive::AdaptiveFIRFilter;

constexpr double kPi = 3.141592653589793;

// One column of a recording "time_s,<channels>" in volts.
std::vector<double> ReadChannel(const std::string& path, const std::string& channel) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line)) return {};
    std::istringstream header(line);
    std::string name;
    int column = -1;
    for (int c = 0; std::getline(header, name, ','); ++c) {
        if (name == channel) column = c;
    }
    std::vector<double> values;
    while (column >= 0 && std::getline(in, line)) {
        std::istringstream row(line);
        std::string cell;
        for (int c = 0; c <= column; ++c) std::getline(row, cell, ',');
        values.push_back(std::stod(cell));
    }
    return values;
}

// The recording without its DC offset and drift: mean removed, then a
// first-order high-pass at about 0.4 Hz (250 Hz).
std::vector<double> RemoveDrift(const std::vector<double>& x) {
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    std::vector<double> y(x.size());
    double previousIn = 0.0, previousOut = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double v = x[i] - mean;
        previousOut = 0.99 * (previousOut + v - previousIn);
        previousIn = v;
        y[i] = previousOut;
    }
    return y;
}

// Linear interpolation by an integer factor.
std::vector<double> Upsample(const std::vector<double>& x, int factor) {
    std::vector<double> y;
    y.reserve(x.size() * factor);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double next = i + 1 < x.size() ? x[i + 1] : x[i];
        for (int k = 0; k < factor; ++k) y.push_back(x[i] + (next - x[i]) * k / factor);
    }
    return y;
}

// Mains interference in volts: 20 uV at 50 Hz with a slow 10 % swell, and its
// harmonics up to below half the sampling rate.
std::vector<double> Mains(std::size_t n, double fs) {
    const double amplitude[] = {20e-6, 5e-6, 3e-6, 2e-6};
    const double phase[] = {0.3, 1.1, 2.0, 0.7};
    std::vector<double> y(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / fs;
        const double swell = 1.0 + 0.1 * std::sin(2 * kPi * 0.05 * t);
        for (int h = 0; h < 4; ++h) {
            const double f = 50.0 * (h + 1);
            if (f < fs / 2) y[i] += swell * amplitude[h] * std::sin(2 * kPi * f * t + phase[h]);
        }
    }
    return y;
}

// Power of x[begin, end) at frequency f (Hz): the DFT term at f, by the
// Goertzel recursion.
double PowerAt(const std::vector<double>& x, std::size_t begin, std::size_t end, double f, double fs) {
    const double coefficient = 2.0 * std::cos(2.0 * kPi * f / fs);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s = x[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = static_cast<double>(end - begin);
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

// Sum of the DFT powers at the bin frequencies in [lo, hi] Hz.
double BandPower(const std::vector<double>& x, std::size_t begin, std::size_t end, double lo, double hi, double fs) {
    const double resolution = fs / static_cast<double>(end - begin);
    double sum = 0.0;
    for (double f = std::ceil(lo / resolution) * resolution; f <= hi + 1e-9; f += resolution) {
        sum += PowerAt(x, begin, end, f, fs);
    }
    return sum;
}

struct Figures {
    double mainsReductionDb;  // 50 Hz power, contaminated over cleaned
    double alphaChange;       // relative change of the 8-13 Hz power, cleaned against clean EEG
};

Figures Measure(const std::vector<double>& eeg, const std::vector<double>& contaminated,
                const std::vector<double>& cleaned, double fs) {
    const std::size_t begin = eeg.size() / 2, end = eeg.size();
    const double before = PowerAt(contaminated, begin, end, 50.0, fs);
    const double after = PowerAt(cleaned, begin, end, 50.0, fs);
    const double alphaClean = BandPower(eeg, begin, end, 8.0, 13.0, fs);
    const double alphaCleaned = BandPower(cleaned, begin, end, 8.0, 13.0, fs);
    return {10.0 * std::log10(before / after), std::fabs(alphaCleaned - alphaClean) / alphaClean};
}

std::vector<double> Recording() {
    const std::string path = std::string(QUELVAN_SOURCE_DIR) + "/examples/data/OpenBCI_GUI-v6-blinks-jawClench-alpha.csv";
    return RemoveDrift(ReadChannel(path, "EXG7"));
}

AdaptiveFIRParam Param(int32_t taps, int32_t fs, double amplitude, double mu, int32_t decimation) {
    AdaptiveFIRParam p{};
    p.taps = taps;
    p.sampleRate = fs;
    p.interferenceFrequency = 50;
    p.amplitude = amplitude;
    p.stepSize = mu;
    p.decimation = decimation;
    return p;
}

TEST(AdaptivePowerLine, CancelsMainsOnRealEegAt250Hz) {
    const std::vector<double> eeg = Recording();
    ASSERT_EQ(eeg.size(), 22490u);  // 90 s at 250 Hz
    const std::vector<double> mains = Mains(eeg.size(), 250.0);
    std::vector<double> contaminated(eeg.size());
    for (std::size_t i = 0; i < eeg.size(); ++i) contaminated[i] = eeg[i] + mains[i];

    // Per sample, and in blocks of 25 (what a host at 250 Hz typically pushes):
    // cleaned = input - estimate.
    AdaptiveFIRFilter perSample(Param(10, 250, 1.0, 0.01, 1));
    AdaptiveFIRFilter blocks(Param(10, 250, 1.0, 0.01, 1));
    std::vector<double> cleanedPerSample(eeg.size()), cleanedBlocks(eeg.size());
    for (std::size_t i = 0; i < eeg.size(); ++i) {
        cleanedPerSample[i] = contaminated[i] - perSample.Filter(contaminated[i]);
    }
    for (std::size_t start = 0; start < eeg.size(); start += 25) {
        const std::size_t n = std::min<std::size_t>(25, eeg.size() - start);
        std::vector<double> block(contaminated.begin() + start, contaminated.begin() + start + n);
        int32_t count = static_cast<int32_t>(n);
        blocks.FilterBlock(block.data(), &count);
        ASSERT_EQ(count, static_cast<int32_t>(n));
        for (std::size_t i = 0; i < n; ++i) cleanedBlocks[start + i] = contaminated[start + i] - block[i];
    }

    const Figures single = Measure(eeg, contaminated, cleanedPerSample, 250.0);
    const Figures block = Measure(eeg, contaminated, cleanedBlocks, 250.0);
    std::printf("250 Hz, decimation 1, 10 taps, mu 0.01, amplitude 1:\n"
                "  per sample: 50 Hz down %.1f dB, alpha changed %.2f %%\n"
                "  blocks of 25: 50 Hz down %.1f dB, alpha changed %.2f %%\n",
                single.mainsReductionDb, 100 * single.alphaChange, block.mainsReductionDb, 100 * block.alphaChange);
    EXPECT_GE(single.mainsReductionDb, 20.0);
    EXPECT_LT(single.alphaChange, 0.10);
    EXPECT_GE(block.mainsReductionDb, 20.0);
    EXPECT_LT(block.alphaChange, 0.10);
}

// Runs the decimated path in blocks of 1600 and lines the output up with the
// input: output n is the cleaned input sample n.
std::vector<double> RunDecimated(const AdaptiveFIRParam& p, const std::vector<double>& x) {
    AdaptiveFIRFilter f(p);
    std::vector<double> out;
    for (std::size_t start = 0; start < x.size(); start += 1600) {
        const std::size_t n = std::min<std::size_t>(1600, x.size() - start);
        std::vector<double> block(x.begin() + start, x.begin() + start + n);
        int32_t count = static_cast<int32_t>(n);
        f.FilterBlock(block.data(), &count);
        out.insert(out.end(), block.begin(), block.begin() + count);
    }
    return out;
}

TEST(AdaptivePowerLine, DecimatedPathOnUpsampledEeg) {
    const std::vector<double> recording = Recording();
    struct Case {
        int factor;        // upsampling of the 250 Hz recording
        double stepSize;
        double minimumDb;  // required 50 Hz reduction
    };
    // At 1000 Hz the anti-alias low-pass (6 dB down at fs/64 = 15.6 Hz) keeps
    // 50 Hz from the decimated canceller, so nothing is removed there (and
    // little else is touched); the path is for high rates, where 50 Hz lies
    // inside that pass band: at 16000 Hz the decimated canceller runs at
    // 1000 Hz. Its notch is wider there (the same step size at a sixteenth of
    // the rate), so the step size is smaller to keep the alpha band.
    for (const Case c : {Case{4, 0.01, -1.0}, Case{64, 0.002, 20.0}}) {
        const double fs = 250.0 * c.factor;
        const std::vector<double> eeg = Upsample(recording, c.factor);
        const std::vector<double> mains = Mains(eeg.size(), fs);
        std::vector<double> contaminated(eeg.size());
        for (std::size_t i = 0; i < eeg.size(); ++i) contaminated[i] = eeg[i] + mains[i];

        const std::vector<double> out =
            RunDecimated(Param(10, static_cast<int32_t>(fs), 1.0, c.stepSize, 16), contaminated);
        ASSERT_EQ(out.size(), eeg.size() - 200);
        // Compare over the same samples: the output stops 200 short.
        const std::vector<double> eegPart(eeg.begin(), eeg.begin() + out.size());
        const std::vector<double> contaminatedPart(contaminated.begin(), contaminated.begin() + out.size());
        const Figures fig = Measure(eegPart, contaminatedPart, out, fs);
        std::printf("%.0f Hz, decimation 16, 10 taps, mu %g, amplitude 1, blocks of 1600:\n"
                    "  50 Hz down %.1f dB, alpha changed %.2f %%\n",
                    fs, c.stepSize, fig.mainsReductionDb, 100 * fig.alphaChange);
        EXPECT_GE(fig.mainsReductionDb, c.minimumDb) << fs;
        EXPECT_LT(fig.alphaChange, 0.10) << fs;
    }
}

}  // namespace
