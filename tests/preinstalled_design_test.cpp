// Every preinstalled filter meets its design: the frequency response of the
// stored text, evaluated from its coefficients, has its pass-band gain, its
// -3 dB points and (band-stops) its zeros where the design puts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filters/CoefficientText.h"
#include "filters/FilterHandles.h"
#include "filters/TFilter.h"
#include "filters/preinstalled/PreinstalledBank.h"
#include "filters/preinstalled/ResourceTable.h"
#include "iir_response.h"

namespace {

using Complex = std::complex<long double>;
const long double kPi = 3.141592653589793238462643383279502884L;
const long double kHalfPower = 1.0L / std::sqrt(2.0L);

// Gains: the coefficients carry 16 digits and some poles lie within 1e-2 of
// the unit circle, so the stored responses miss their design values by up to
// 1.5e-12 (BP_1p75_500, LP_0p3_250); the bound leaves a margin of about seven.
constexpr double kGainTolerance = 1e-11;
// A zero of a band-stop: |numerator| at the centre relative to its size.
constexpr double kZeroTolerance = 1e-14;

struct Design {
    std::string kind;  // "HP", "LP", "BP", "BS"
    long double frequency;
    int rate;
};

Design ParseName(const std::string& file) {
    const std::string stem = file.substr(0, file.size() - 4);  // drop ".dat"
    const std::size_t a = stem.find('_');
    const std::size_t b = stem.find('_', a + 1);
    std::string freq = stem.substr(a + 1, b - a - 1);
    for (char& c : freq) {
        if (c == 'p') c = '.';
    }
    return {stem.substr(0, a), std::stold(freq), std::stoi(stem.substr(b + 1))};
}

Complex Response(const Quelvan::Filters::IirCoefficients& c, long double w) { return QuelvanTest::IirResponse(c, w); }

long double Omega(long double f, int rate) { return 2.0L * kPi * f / rate; }

// Angle of the complex pole pair of a section: z^2 + a1 z + a2 = 0.
long double PoleAngle(const Quelvan::Filters::IirSection& s) {
    return std::acos(-static_cast<long double>(s.a1) / (2.0L * std::sqrt(static_cast<long double>(s.a2))));
}

// Digital frequency of a pre-warped analog frequency: tan(w/2) = v.
long double FromPrewarped(long double v) { return 2.0L * std::atan(v); }

long double Prewarp(long double f, int rate) { return std::tan(kPi * f / rate); }

// Band edges (-3 dB, Hz) of the band-pass designs.
const std::map<std::string, std::pair<long double, long double>> kBandPassEdges = {
    {"BP_1p75_500.dat", {0.5L, 4.0L}}, {"BP_2p25_500.dat", {0.5L, 5.0L}}, {"BP_6_500.dat", {4.0L, 8.0L}},
    {"BP_11_500.dat", {8.0L, 14.0L}},  {"BP_24_500.dat", {14.0L, 34.0L}},
};

// Band-stops designed with edges f - 5 and f + 5 Hz (BS_59p5_125: 58 and 61 Hz).
const std::map<std::string, std::pair<long double, long double>> kBandStopEdges = {
    {"BS_50_125.dat", {45, 55}},   {"BS_50_250.dat", {45, 55}},   {"BS_50_500.dat", {45, 55}},
    {"BS_50_1000.dat", {45, 55}},  {"BS_60_250.dat", {55, 65}},   {"BS_60_500.dat", {55, 65}},
    {"BS_60_1000.dat", {55, 65}},  {"BS_100_500.dat", {95, 105}}, {"BS_120_500.dat", {115, 125}},
    {"BS_150_500.dat", {145, 155}}, {"BS_180_500.dat", {175, 185}}, {"BS_59p5_125.dat", {58, 61}},
};

// The band-stops kept as tabulated follow no single design rule; all of them
// still pass 0 Hz with gain 1.
const std::set<std::string> kTabulated = {
    "BS_60_125.dat",   "BS_62p5_250.dat",  "BS_66p1_250.dat",  "BS_66p6_250.dat",
    "BS_67p1_250.dat", "BS_83p33_250.dat", "BS_86p66_250.dat", "BS_100_250.dat",
};

void ExpectGain(const Quelvan::Filters::IirCoefficients& c, long double w, long double expected, const char* what) {
    EXPECT_NEAR(static_cast<double>(std::abs(Response(c, w))), static_cast<double>(expected), kGainTolerance)
        << what << " at w = " << static_cast<double>(w);
}

TEST(PreinstalledDesign, EveryFilterMeetsItsDesign) {
    const auto& table = Quelvan::Filters::Preinstalled::PreinstalledResources();
    const auto names = Quelvan::Filters::Preinstalled::FileNames();
    ASSERT_EQ(names.size(), 156u);
    int designed = 0;
    int tabulated = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string text(table.Content(std::string(Quelvan::Filters::Preinstalled::kDirectory) + name));
        const auto c = Quelvan::Filters::ReadIirCoefficientText(text);
        ASSERT_TRUE(c.gain.has_value());
        const Design d = ParseName(name);

        // Every section is stable: its poles lie inside the unit circle.
        for (const auto& s : c.sections) {
            if (s.secondOrder) {
                EXPECT_LT(std::fabs(s.a2), 1.0);
                EXPECT_LT(std::fabs(s.a1), 1.0 + s.a2);
            } else {
                EXPECT_LT(std::fabs(s.a1), 1.0);
            }
        }

        if (d.kind == "HP" || d.kind == "LP") {
            ASSERT_EQ(c.sections.size(), 2u);
            EXPECT_FALSE(c.sections[0].secondOrder);
            EXPECT_TRUE(c.sections[1].secondOrder);
            ExpectGain(c, Omega(d.frequency, d.rate), kHalfPower, "cut-off");
            ExpectGain(c, d.kind == "LP" ? 0.0L : kPi, 1.0L, "pass band");
            // Deep in the stop band the third-order slope shows.
            const long double stop = d.kind == "LP" ? FromPrewarped(Prewarp(d.frequency, d.rate) * 10)
                                                    : FromPrewarped(Prewarp(d.frequency, d.rate) / 10);
            EXPECT_LT(std::abs(Response(c, stop)), 1.01e-3L);
            ++designed;
        } else if (d.kind == "BP") {
            const auto edges = kBandPassEdges.at(name);
            ASSERT_EQ(c.sections.size(), 3u);
            const long double w0 = std::sqrt(Prewarp(edges.first, d.rate) * Prewarp(edges.second, d.rate));
            ExpectGain(c, FromPrewarped(w0), 1.0L, "centre");
            ExpectGain(c, Omega(edges.first, d.rate), kHalfPower, "lower edge");
            ExpectGain(c, Omega(edges.second, d.rate), kHalfPower, "upper edge");
            EXPECT_LT(PoleAngle(c.sections[1]), PoleAngle(c.sections[2]));  // lower pair first
            ++designed;
        } else if (kBandStopEdges.count(name) != 0) {
            const auto edges = kBandStopEdges.at(name);
            ASSERT_EQ(c.sections.size(), 3u);
            const long double w0 = std::sqrt(Prewarp(edges.first, d.rate) * Prewarp(edges.second, d.rate));
            ExpectGain(c, 0.0L, 1.0L, "0 Hz");
            ExpectGain(c, Omega(edges.first, d.rate), kHalfPower, "lower edge");
            ExpectGain(c, Omega(edges.second, d.rate), kHalfPower, "upper edge");
            // Every numerator vanishes at the pre-warped centre.
            const Complex zi = std::polar(1.0L, -FromPrewarped(w0));
            for (const auto& s : c.sections) {
                ASSERT_TRUE(s.secondOrder);
                const Complex num = 1.0L + static_cast<long double>(s.b1) * zi + static_cast<long double>(s.b2) * zi * zi;
                EXPECT_LT(std::abs(num), kZeroTolerance);
            }
            EXPECT_LT(PoleAngle(c.sections[1]), PoleAngle(c.sections[2]));  // lower pair first
            ++designed;
        } else {
            ASSERT_EQ(kTabulated.count(name), 1u) << "a band-stop of neither kind";
            ExpectGain(c, 0.0L, 1.0L, "0 Hz");
            ++tabulated;
        }
    }
    EXPECT_EQ(designed, 148);
    EXPECT_EQ(tabulated, 8);
}

// The numerator of a chain of sections: the product of their (1, b1[, b2]).
std::vector<long double> NumeratorProduct(const std::vector<Quelvan::Filters::IirSection>& sections) {
    std::vector<long double> product = {1.0L};
    for (const auto& s : sections) {
        const std::vector<long double> factor = {1.0L, s.b1, s.secondOrder ? s.b2 : 0.0L};
        std::vector<long double> next(product.size() + 2, 0.0L);
        for (std::size_t i = 0; i < product.size(); ++i)
            for (std::size_t j = 0; j < factor.size(); ++j) next[i + j] += product[i] * factor[j];
        product = next;
    }
    return product;
}

// The run-time Butterworth design (create_TFilter_butterworth, third order, at
// the file's rate and edges) gives every designed text of the bank: the same
// sections in the same order, each coefficient and the gain within 1e-12. The
// band-passes hold the same zeros paired otherwise: the design puts both zeros
// of a section at 0 Hz or both at half the rate by the side of the centre its
// poles lie on, where the bank's texts give every section one of each.
TEST(PreinstalledDesign, RunTimeButterworthDesignGivesTheDesignedTexts) {
    const auto& table = Quelvan::Filters::Preinstalled::PreinstalledResources();
    int compared = 0;
    double largest = 0.0;
    for (const std::string& name : Quelvan::Filters::Preinstalled::FileNames()) {
        if (kTabulated.count(name) != 0) continue;
        SCOPED_TRACE(name);
        const Design d = ParseName(name);
        ButterworthParam p{0, 3, static_cast<double>(d.rate), static_cast<double>(d.frequency), 0.0};
        if (d.kind == "LP") p.type = 1;
        if (d.kind == "BS" || d.kind == "BP") {
            const auto edges = d.kind == "BS" ? kBandStopEdges.at(name) : kBandPassEdges.at(name);
            p.type = d.kind == "BS" ? 2 : 3;
            p.lowHz = static_cast<double>(edges.first);
            p.highHz = static_cast<double>(edges.second);
        }
        bool flag = true;
        TFilter* designed = create_TFilter_butterworth(&p, &flag);
        ASSERT_NE(designed, nullptr);
        ASSERT_FALSE(flag);
        const auto got = Quelvan::Filters::ReadIirCoefficientText(Quelvan::Filters::FilterFromHandle(designed)->SourceText());
        delete_TFilter(designed, &flag);
        const auto want = Quelvan::Filters::ReadIirCoefficientText(
            std::string(table.Content(std::string(Quelvan::Filters::Preinstalled::kDirectory) + name)));
        ASSERT_EQ(got.sections.size(), want.sections.size());
        const auto expectClose = [&](double a, double b, const char* what, std::size_t term) {
            EXPECT_NEAR(a, b, 1e-12) << what << " of term " << term;
            largest = std::max(largest, std::fabs(a - b));
        };
        expectClose(*got.gain, *want.gain, "K", 0);
        for (std::size_t i = 0; i < want.sections.size(); ++i) {
            const auto& g = got.sections[i];
            const auto& w = want.sections[i];
            ASSERT_EQ(g.secondOrder, w.secondOrder) << "term " << i + 1;
            if (d.kind != "BP") {
                expectClose(g.b1, w.b1, "b1", i + 1);
                expectClose(g.b2, w.b2, "b2", i + 1);
            }
            expectClose(g.a1, w.a1, "a1", i + 1);
            expectClose(g.a2, w.a2, "a2", i + 1);
        }
        if (d.kind == "BP") {
            EXPECT_EQ(got.sections[1].b1, -2.0);  // the poles below the centre
            EXPECT_EQ(got.sections[2].b1, 2.0);   // those above it
            const auto gotZeros = NumeratorProduct(got.sections), wantZeros = NumeratorProduct(want.sections);
            ASSERT_EQ(gotZeros.size(), wantZeros.size());
            for (std::size_t k = 0; k < gotZeros.size(); ++k) {
                expectClose(static_cast<double>(gotZeros[k]), static_cast<double>(wantZeros[k]), "numerator", k);
            }
        }
        ++compared;
    }
    EXPECT_EQ(compared, 148);
    RecordProperty("largest_difference", (testing::Message() << largest).GetString());
}

}  // namespace
