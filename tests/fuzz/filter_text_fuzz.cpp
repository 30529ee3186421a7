// libFuzzer target for the two coefficient-text readers: arbitrary bytes
// become an IIR and a FIR filter through the exports, and each is read twice
// and run over a few samples; the two runs must agree bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filters/CoefficientText.h"
#include "quelvan.h"

namespace {

const double kSamples[] = {1.0, 0.0, -0.5, 0.25, 1e-3, -2.0, 0.0, 3.5};
constexpr int kCount = static_cast<int>(sizeof kSamples / sizeof kSamples[0]);
constexpr std::size_t kMaxFuzzedTaps = 4096;

struct Run {
    bool created = false;
    std::vector<double> out;
};

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

Run FilterThrough(TFilter* (*create)(const char*, bool*), const std::string& text) {
    Run run;
    bool error = true;
    TFilter* filter = create(text.c_str(), &error);
    Check(error == (filter == nullptr));
    if (filter == nullptr) return run;
    run.created = true;
    for (double x : kSamples) run.out.push_back(TFilter_Filter(filter, x, &error));
    Check(!error);
    // The same samples as one block through a list holding a copy.
    TFilterList* list = create_TFilterList(&error);
    TFilterList_AddFilter(list, filter, &error);
    std::vector<double> block(kSamples, kSamples + kCount);
    TFilterList_Filter_array(list, block.data(), kCount, &error);
    Check(!error);
    Check(SameBits(block, run.out));
    delete_TFilterList(list, &error);
    delete_TFilter(filter, &error);
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The readers on the raw bytes, embedded NULs included.
    const Quelvan::Filters::IirCoefficients a = Quelvan::Filters::ReadIirCoefficientText(bytes);
    const Quelvan::Filters::IirCoefficients b = Quelvan::Filters::ReadIirCoefficientText(bytes);
    Check(a.gain.has_value() == b.gain.has_value() && a.sections.size() == b.sections.size());
    for (std::size_t i = 0; i < a.sections.size(); ++i) {
        const auto& x = a.sections[i];
        const auto& y = b.sections[i];
        Check(x.secondOrder == y.secondOrder);
        Check(SameBits({x.b1, x.b2, x.a1, x.a2}, {y.b1, y.b2, y.a1, y.a2}));
    }
    std::size_t firTaps = 0;
    try {
        firTaps = Quelvan::Filters::ReadFirCoefficientText(bytes).size();
        Check(firTaps > 0 && firTaps <= Quelvan::Filters::kMaxFirTaps);
    } catch (const std::exception&) {
    }

    std::size_t exportedFirTaps = 0;
    try {
        exportedFirTaps = Quelvan::Filters::ReadFirCoefficientText(std::string(bytes.c_str())).size();
    } catch (const std::exception&) {
    }

    // The exports see the text up to its first NUL. Filters of very many taps
    // only cost time here: their reading was checked above.
    for (auto create : {&create_custom_TFilter, &create_custom_FIR_Filter}) {
        if (create == &create_custom_FIR_Filter && exportedFirTaps > kMaxFuzzedTaps) continue;
        const Run first = FilterThrough(create, bytes);
        const Run second = FilterThrough(create, bytes);
        Check(first.created == second.created);
        Check(SameBits(first.out, second.out));
    }
    Check(FilterThrough(&create_custom_TFilter, bytes).created);  // an IIR text never fails
    return 0;
}
