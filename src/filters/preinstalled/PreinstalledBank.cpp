// GCC 12 reports a false "may be used uninitialized" inside <regex> (in
// std::function) when building with the sanitizers; silenced for the headers only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "filters/preinstalled/PreinstalledBank.h"

#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>

#include "filters/preinstalled/ResourceTable.h"
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace Quelvan::Filters::Preinstalled {

namespace {

constexpr const char* kMissing = "Filter with params does not exist";

const std::regex& NumberPattern() {
    static const std::regex pattern(R"((\d+p\d+)|(\d+))", std::regex::ECMAScript);
    return pattern;
}

// "1p75" -> 1.75; plain digits as they stand.
double ReadFrequency(const std::string& match) {
    static const std::regex decimal(R"(\d+p\d+)", std::regex::ECMAScript);
    if (!std::regex_match(match, decimal)) return std::stod(match);
    static const std::regex digits(R"(\d+)", std::regex::ECMAScript);
    std::string joined;
    for (auto it = std::sregex_iterator(match.begin(), match.end(), digits); it != std::sregex_iterator(); ++it) {
        if (!joined.empty()) joined += '.';
        joined += it->str();
    }
    return std::stod(joined);
}

std::string FrequencyText(double frequency) {
    double integral = 0.0;
    const double fraction = std::modf(frequency, &integral);
    if (fraction > 0.0) {
        // "%f", every "." to "p", trailing zeros removed: 1.75 -> "1p75".
        const int size = std::snprintf(nullptr, 0, "%f", frequency);
        std::string text(static_cast<std::size_t>(size) + 1, '\0');
        std::snprintf(text.data(), text.size(), "%f", frequency);
        text.resize(static_cast<std::size_t>(size));
        for (char& c : text) {
            if (c == '.') c = 'p';
        }
        while (!text.empty() && text.back() == '0') text.pop_back();
        return text;
    }
    // The truncated integer part. A value that is not finite, or too large for
    // an integer, names no file (and must not be converted).
    if (!std::isfinite(integral) || std::fabs(integral) >= 9.0e18) throw std::runtime_error(kMissing);
    return std::to_string(static_cast<long long>(integral));
}

}  // namespace

std::int32_t Count() {
    return static_cast<std::int32_t>(PreinstalledResources().List(kDirectory).size());
}

void ReadFileName(const std::string& name, FilterParam& param) {
    if (name.find("BS") != std::string::npos) {
        param.type = 2;
    } else if (name.find("BP") != std::string::npos) {
        param.type = 3;
    } else if (name.find("LP") != std::string::npos) {
        param.type = 1;
    } else if (name.find("HP") != std::string::npos) {
        param.type = 0;
    }
    std::string numbers[2];
    int found = 0;
    for (auto it = std::sregex_iterator(name.begin(), name.end(), NumberPattern());
         it != std::sregex_iterator() && found < 2; ++it) {
        numbers[found++] = it->str();
    }
    // A missing number reads as an empty text, which the conversions reject.
    param.frequency = ReadFrequency(numbers[0]);
    param.sampleRate = std::stoi(numbers[1]);
}

std::vector<std::string> FileNames() { return PreinstalledResources().List(kDirectory); }

std::string FileName(const FilterParam& param) {
    static const char* const kPrefixes[] = {"HP_", "LP_", "BS_", "BP_"};
    std::string name = param.type < 4 ? kPrefixes[param.type] : "";
    name += FrequencyText(param.frequency);
    name += '_';
    name += std::to_string(param.sampleRate);
    name += ".dat";
    return name;
}

std::string_view Find(const FilterParam& param) {
    const std::string path = std::string(kDirectory) + FileName(param);
    const ResourceTable& table = PreinstalledResources();
    if (!table.Exists(path)) throw std::runtime_error(kMissing);
    return table.Content(path);
}

}  // namespace Quelvan::Filters::Preinstalled
