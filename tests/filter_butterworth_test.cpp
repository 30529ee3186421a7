// Butterworth filters designed at run time (create_TFilter_butterworth): their
// response against the analog Butterworth magnitude after pre-warping, the
// refused records, and their life as ordinary IIR filters.
#include <gtest/gtest.h>

#include <cmath>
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
