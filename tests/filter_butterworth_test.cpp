// Butterworth filters designed at run time (create_TFilter_butterworth): their
// response against the analog Butterworth magnitude after pre-warping, their
// output against exact arithmetic, the refused records, and their life as
// ordinary IIR filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "filters/CoefficientText.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "iir_response.h"
#include "quelvan.h"

namespace {

const long double kPi = 3.141592653589793238462643383279502884L;

struct FilterDeleter {
    void operator()(TFilter* f) const {
        bool flag = false;
        delete_TFilter(f, &flag);
    }
};
using Filter = std::unique_ptr<TFilter, FilterDeleter>;

Filter Make(const ButterworthParam& p, bool* flag) { return Filter(create_TFilter_butterworth(&p, flag)); }

// The coefficients the filter runs, read back from its coefficient text.
Quelvan::Filters::IirCoefficients CoefficientsOf(TFilter* f) {
    return Quelvan::Filters::ReadIirCoefficientText(Quelvan::Filters::FilterFromHandle(f)->SourceText());
}

// |H| at f Hz.
long double DigitalGain(const Quelvan::Filters::IirCoefficients& c, long double hz, long double rate) {
    return std::abs(QuelvanTest::IirResponse(c, 2.0L * kPi * hz / rate));
}

// The analog Butterworth magnitude of order n at the pre-warped frequency
// v = tan(pi f / rate), the edges pre-warped alike (w, w1 < w2):
//   LP  |H|^2 = w^2n / (w^2n + v^2n)
//   HP  |H|^2 = v^2n / (v^2n + w^2n)
//   BP  |H|^2 = (v B)^2n / ((v B)^2n + (v^2 - w1 w2)^2n),  B = w2 - w1
//   BS  |H|^2 = (v^2 - w1 w2)^2n / ((v^2 - w1 w2)^2n + (v B)^2n)
long double AnalogGain(const ButterworthParam& p, long double hz) {
    const auto warp = [&](long double f) { return std::tan(kPi * f / p.sampleRate); };
    const long double v = warp(hz);
    const int n2 = 2 * p.order;
    long double pass = 0.0L, stop = 0.0L;  // |H|^2 = pass / (pass + stop)
    switch (p.type) {
        case 0:  // HP
            pass = std::pow(v, n2);
            stop = std::pow(warp(p.lowHz), n2);
            break;
        case 1:  // LP
            pass = std::pow(warp(p.lowHz), n2);
            stop = std::pow(v, n2);
            break;
        default: {
            const long double w1 = warp(p.lowHz), w2 = warp(p.highHz);
            const long double inBand = std::pow(v * (w2 - w1), n2);
            const long double outOfBand = std::pow(v * v - w1 * w2, n2);
            pass = p.type == 3 ? inBand : outOfBand;
            stop = p.type == 3 ? outOfBand : inBand;
        }
    }
    return std::sqrt(pass / (pass + stop));
}

// Every design of the table meets the analog magnitude: exactly 1/sqrt(2) at
// its edges, and the formula at points spread over the pass and stop bands
// (a grid over 0..rate/2 and points just inside and outside every edge).
TEST(ButterworthDesign, MeetsTheAnalogMagnitudeAfterPrewarping) {
    const double rates[] = {100, 128, 160, 200, 250, 256, 500, 512, 1000, 2000};
    struct Shape {
        FilterType type;
        double lowHz, highHz;
    };
    const Shape shapes[] = {{0, 1.0, 0.0}, {0, 7.5, 0.0}, {1, 30.0, 0.0}, {1, 45.0, 0.0},
                            {2, 45.0, 49.0}, {2, 8.0, 13.0}, {3, 8.0, 13.0}, {3, 0.5, 40.0}};
    const int orders[] = {1, 2, 3, 4, 5, 8};
    const long double halfPower = 1.0L / std::sqrt(2.0L);
    for (double rate : rates) {
        for (const Shape& shape : shapes) {
            for (int order : orders) {
                const ButterworthParam p{shape.type, order, rate, shape.lowHz, shape.highHz};
                SCOPED_TRACE(testing::Message() << "type " << int(p.type) << " order " << order << " at " << rate
                                                << " Hz, " << p.lowHz << ".." << p.highHz);
                bool flag = true;
                Filter f = Make(p, &flag);
                ASSERT_TRUE(f);
                ASSERT_FALSE(flag);
                const auto c = CoefficientsOf(f.get());
                EXPECT_EQ(c.sections.size(), static_cast<std::size_t>(shape.type < 2 ? (order + 1) / 2 : order));

                std::vector<double> edges = {p.lowHz};
                if (p.type >= 2) edges.push_back(p.highHz);
                for (double edge : edges) {
                    EXPECT_NEAR(static_cast<double>(DigitalGain(c, edge, rate)), static_cast<double>(halfPower), 1e-9)
                        << "edge " << edge;
                }
                std::vector<double> points;
                for (int i = 0; i < 40; ++i) points.push_back(rate / 2 * (i + 0.5) / 40);
                for (double edge : edges) {
                    for (double factor : {0.5, 0.9, 0.99, 1.01, 1.1, 1.5}) {
                        if (edge * factor < rate / 2) points.push_back(edge * factor);
                    }
                }
                for (double hz : points) {
                    EXPECT_NEAR(static_cast<double>(DigitalGain(c, hz, rate)), static_cast<double>(AnalogGain(p, hz)),
                                1e-9)
                        << hz << " Hz";
                }
            }
        }
    }
}

TEST(ButterworthDesign, RefusesRecordsOutsideItsRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const ButterworthParam refused[] = {
        {4, 2, 250, 10, 20},       {255, 2, 250, 10, 20},   // type above 3
        {1, 0, 250, 10, 0},        {1, 9, 250, 10, 0},       {3, -1, 250, 10, 20},  // order
        {1, 2, 0, 10, 0},          {1, 2, -250, 10, 0},      {1, 2, nan, 10, 0},   {1, 2, inf, 10, 0},  // rate
        {0, 2, 250, 0, 0},         {0, 2, 250, -1, 0},       {0, 2, 250, nan, 0},  {0, 2, 250, inf, 0},  // cut-off
        {1, 2, 250, 125, 0},       {1, 2, 250, 130, 0},                            // at or above half the rate
        {2, 2, 250, 0, 20},        {2, 2, 250, 10, nan},     {2, 2, 250, 10, inf}, {3, 2, 250, 10, -20},  // edges
        {3, 2, 250, 10, 125},      {2, 2, 250, 10, 125.5},   {3, 2, 250, 125, 130},
        {3, 2, 250, 20, 20},       {2, 2, 250, 20, 10},                            // low edge not below high
        // 0 Hz, the edges and half the rate closer than 1e-6 x the rate
        {3, 8, 1000, 1e-12, 400},  {0, 1, 1000, 0.00099, 0}, {1, 8, 1e5, 0.099, 0}, {2, 4, 1000, 0.0009, 300},
        {1, 2, 1000, 499.99901, 0}, {0, 8, 1e5, 49999.91, 0}, {3, 4, 1000, 10, 499.9991},
        {3, 4, 1000, 50, 50.0009}, {2, 1, 1e5, 50, 50.09},
    };
    for (const ButterworthParam& p : refused) {
        bool flag = false;
        EXPECT_EQ(create_TFilter_butterworth(&p, &flag), nullptr)
            << int(p.type) << " " << p.order << " " << p.sampleRate << " " << p.lowHz << " " << p.highHz;
        EXPECT_TRUE(flag) << int(p.type) << " " << p.order << " " << p.sampleRate << " " << p.lowHz << " " << p.highHz;
    }
    bool flag = false;
    EXPECT_EQ(create_TFilter_butterworth(nullptr, &flag), nullptr);
    EXPECT_TRUE(flag);
    EXPECT_EQ(create_TFilter_butterworth(nullptr, nullptr), nullptr);  // a null flag is not written

    // HP and LP ignore highHz; a success clears the flag.
    for (double high : {nan, -5.0, 1e9}) {
        flag = true;
        Filter f = Make({1, 8, 250, 124.9, high}, &flag);
        EXPECT_TRUE(f);
        EXPECT_FALSE(flag);
    }
}

// The first-order or both second-order poles of a section, z^2 + a1 z + a2 = 0.
std::vector<std::complex<long double>> Poles(const Quelvan::Filters::IirSection& s) {
    if (!s.secondOrder) return {-static_cast<long double>(s.a1)};
    const long double a1 = s.a1, a2 = s.a2;
    const std::complex<long double> root = std::sqrt(std::complex<long double>(a1 * a1 - 4.0L * a2));
    return {(-a1 + root) / 2.0L, (-a1 - root) / 2.0L};
}

// The filter's coefficients run in long double, in direct form I (the sums of
// the numerator and the denominator side apart, no shared state).
class LongDoubleDirectFormI {
public:
    explicit LongDoubleDirectFormI(const Quelvan::Filters::IirCoefficients& c)
        : c_(c), state_(c.sections.size()) {}

    long double Filter(long double x) {
        long double v = x * static_cast<long double>(c_.gain.value_or(1.0));
        for (std::size_t i = 0; i < c_.sections.size(); ++i) {
            const auto& s = c_.sections[i];
            State& z = state_[i];
            const long double y = v + s.b1 * z.x1 + s.b2 * z.x2 - s.a1 * z.y1 - s.a2 * z.y2;
            z = {v, z.x1, y, z.y1};
            v = y;
        }
        return v;
    }

private:
    struct State {
        long double x1 = 0.0L, x2 = 0.0L, y1 = 0.0L, y2 = 0.0L;  // first-order sections keep b2 = a2 = 0
    };
    Quelvan::Filters::IirCoefficients c_;
    std::vector<State> state_;
};

// Every accepted design is exact to double precision: over ten time constants
// of its slowest pole, its response to a unit impulse stays within 1e-9 of its
// own coefficients run in long double, and never exceeds 1, its largest gain
// (|h[n]| is at most the largest |H|). The grid spans the edges the design
// accepts, from 1e-6 of the rate (the margin) to half the rate less the margin,
// at rates from 100 Hz to 100 kHz: the design depends on the edges' fractions
// of the rate alone, so each record takes the next rate of the list. Records
// whose poles lie within 1e-4 of the unit circle decay over up to 9e6
// samples: to keep the test short they run at orders 1 and 8 only, the others
// at every order, and every grid run stops after kGridLongest samples, past
// the point where rounding used to take over. The designs that once gave
// rounding noise run their full ten time constants (up to 815,921 samples):
// band-passes 0.01-400 Hz at 1000 Hz and 1-40000 Hz at 100 kHz reached 199
// near sample 118,500, the band-stop 0.02-300 Hz at 1000 Hz 8.0.
TEST(ButterworthDesign, ImpulseResponseIsExactToDoublePrecision) {
    constexpr long kGridLongest = 300000;
    const double margin = 1e-6;
    const double fractions[] = {margin, 2e-5, 1e-3, 0.03, 0.2, 0.45, 0.5 - margin};
    const double rates[] = {100, 250, 1000, 44100, 100000};
    struct Record {
        FilterType type;
        double lowFraction, highFraction;
    };
    std::vector<Record> records;
    for (FilterType type : {0, 1}) {
        for (double f : fractions) records.push_back({type, f, 0.0});
    }
    for (FilterType type : {2, 3}) {
        for (double low : fractions) {
            for (double high : fractions) {
                if (low < high) records.push_back({type, low, high});
            }
        }
        records.push_back({type, 0.2, 0.2 + 2 * margin});  // narrow: poles near the circle inside the band
    }
    struct Run {
        ButterworthParam design;
        long longest;  // samples
    };
    std::vector<Run> runs;
    std::size_t next = 0;
    for (const Record& r : records) {
        const double rate = rates[next++ % std::size(rates)];
        for (int order = 1; order <= 8; ++order) {
            runs.push_back({{r.type, order, rate, r.lowFraction * rate, r.highFraction * rate}, kGridLongest});
        }
    }
    const long unbounded = std::numeric_limits<long>::max();
    runs.push_back({{3, 8, 1000, 0.01, 400}, unbounded});
    runs.push_back({{3, 8, 100000, 1, 40000}, unbounded});
    runs.push_back({{2, 8, 1000, 0.02, 300}, unbounded});

    double largestError = 0.0, longestDecay = 0.0;
    for (const auto& [p, longest] : runs) {
        SCOPED_TRACE(testing::Message() << "type " << int(p.type) << " order " << p.order << " at " << p.sampleRate
                                        << " Hz, " << p.lowHz << ".." << p.highHz);
        bool flag = true;
        Filter f = Make(p, &flag);
        ASSERT_TRUE(f);
        ASSERT_FALSE(flag);
        const auto c = CoefficientsOf(f.get());
        long double slowest = 0.0L;  // the largest pole radius
        for (const auto& s : c.sections) {
            for (const auto& pole : Poles(s)) slowest = std::max(slowest, std::abs(pole));
        }
        ASSERT_LT(slowest, 1.0L);
        const double timeConstant = static_cast<double>(-1.0L / std::log(slowest));
        longestDecay = std::max(longestDecay, 10.0 * timeConstant);
        const bool nearTheCircle = 1.0L - slowest < 1e-4L;
        if (nearTheCircle && p.order != 1 && p.order != 8) continue;
        const long length = std::min(longest, static_cast<long>(std::ceil(10.0 * timeConstant)) + 1);

        std::vector<double> impulse(static_cast<std::size_t>(length), 0.0);
        impulse[0] = 1.0;
        std::int32_t count = static_cast<std::int32_t>(length);
        TFilter_Filter_array(f.get(), impulse.data(), &count, &flag);
        ASSERT_FALSE(flag);
        LongDoubleDirectFormI exact(c);
        double worst = 0.0, peak = 0.0;
        for (long n = 0; n < length; ++n) {
            const double y = impulse[static_cast<std::size_t>(n)];
            worst = std::max(worst, static_cast<double>(std::fabs(y - exact.Filter(n == 0 ? 1.0L : 0.0L))));
            peak = std::max(peak, std::fabs(y));
        }
        EXPECT_LE(worst, 1e-9) << "over " << length << " samples";
        EXPECT_LE(peak, 1.0 + 1e-9);
        largestError = std::max(largestError, worst);
    }
    RecordProperty("largest_error", (testing::Message() << largestError).GetString());
    RecordProperty("longest_ten_time_constants", (testing::Message() << longestDecay).GetString());
}

// A designed filter is an ordinary IIR filter: a list runs a fresh copy of it
// (rebuilt from its text), TFilter_Reset clears it, TFilter_SetParams replaces
// its sections.
TEST(ButterworthDesign, IsAnOrdinaryIirFilter) {
    bool flag = false;
    Filter f = Make({3, 4, 160, 8, 13}, &flag);
    ASSERT_TRUE(f);
    TFilterList* list = create_TFilterList(&flag);
    TFilterList_AddFilter(list, f.get(), &flag);
    ASSERT_FALSE(flag);
    EXPECT_TRUE(TFilterList_Contains_Filter(list, f.get(), &flag));
    std::vector<double> direct, listed;
    for (int n = 0; n < 400; ++n) {
        const double x = std::sin(2 * 3.141592653589793 * 10 * n / 160.0) + (n % 7 == 0 ? 0.5 : 0.0);
        direct.push_back(TFilter_Filter(f.get(), x, &flag));
        listed.push_back(TFilterList_Filter(list, x, &flag));
    }
    EXPECT_EQ(direct, listed);
    ASSERT_FALSE(flag);

    TFilter_Reset(f.get(), &flag);
    TFilterList_ResetFilters(list, &flag);
    std::vector<double> again;
    for (int n = 0; n < 400; ++n) {
        const double x = std::sin(2 * 3.141592653589793 * 10 * n / 160.0) + (n % 7 == 0 ? 0.5 : 0.0);
        again.push_back(TFilter_Filter(f.get(), x, &flag));
    }
    EXPECT_EQ(again, direct);

    TFilter_SetParams(f.get(), "K = 2\n", &flag);  // no sections left: the filter only scales
    EXPECT_FALSE(flag);
    EXPECT_EQ(TFilter_Filter(f.get(), 1.5, &flag), 3.0);
    delete_TFilterList(list, &flag);
}

}  // namespace
