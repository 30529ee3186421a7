#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quelvan.h"

// The bank of preinstalled IIR filters: texts named "<type>_<frequency>_<rate>.dat"
// under "preinstalled/resources/", listed and found by FilterParam.
namespace Quelvan::Filters::Preinstalled {

inline constexpr std::string_view kDirectory = "preinstalled/resources/";

// Number of texts in the bank.
std::int32_t Count();

// Reads a file name into param: the type from the name ("BS", "BP", "LP", "HP",
// tested in that order; a name with none leaves param.type as it was), the
// frequency and the rate from the first two matches of "(\d+p\d+)|(\d+)" ("1p75"
// reads as 1.75). Conversion failures throw as std::stod and std::stoi do.
void ReadFileName(const std::string& name, FilterParam& param);

// The file names of the bank, in listing (ascending byte) order.
std::vector<std::string> FileNames();

// The file name a FilterParam addresses, such as "HP_0p1_1000.dat".
std::string FileName(const FilterParam& param);

// The text a FilterParam addresses. Throws std::runtime_error("Filter with
// params does not exist") when the bank has none.
std::string_view Find(const FilterParam& param);

}  // namespace Quelvan::Filters::Preinstalled
