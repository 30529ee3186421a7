// The band-power analyser's C interface: every export checks its arguments,
// runs its operation on the analyser and reports through the status record.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "bandpower/BandPowerAnalyzer.h"
#include "bandpower/SettingRules.h"
#include "common/Status.h"
#include "quelvan.h"

namespace {

using Refusal = std::optional<std::string>;
const Refusal kDone = std::nullopt;

// Runs an operation returning a Refusal; writes the status when the host gave
// a record and returns the success.
template <class Operation>
bool Report(OpStatus* status, Operation&& operation) {
    const OpStatus result = Quelvan::StatusOf(std::forward<Operation>(operation));
    if (status != nullptr) Quelvan::WriteStatus(status, result);
    return result.success;
}

// The frame of every export that takes an analyser: a null analyser is refused
// first, then the operation runs on it.
template <class Operation>
bool RunAnalyzerExport(BandPowerAnalyzer* analyzer, OpStatus* status, Operation&& operation) {
    return Report(status, [&]() -> Refusal {
        if (analyzer == nullptr) return std::string("BandPowerAnalyzer pointer is null!");
        return operation(*analyzer);
    });
}

const std::string kNullOutput = "Output pointer is null!";

// The checks of a drain's count: not null, not negative, and an output for a positive count.
Refusal DrainRefusal(const void* out, const int32_t* count) {
    if (count == nullptr) return kNullOutput;
    if (*count < 0) return std::string("Count is negative!");
    if (*count > 0 && out == nullptr) return kNullOutput;
    return kDone;
}

}  // namespace

extern "C" {

QUELVAN_API BandPowerAnalyzer* createBandPowerAnalyzer(const BandPowerSetting* setting, OpStatus* status) {
    std::unique_ptr<BandPowerAnalyzer> analyzer;
    Report(status, [&]() -> Refusal {
        if (setting == nullptr) return std::string("Setting pointer is null!");
        if (Refusal refusal = Quelvan::BandPower::SettingRefusal(*setting)) return refusal;
        analyzer = std::make_unique<BandPowerAnalyzer>(*setting);
        return kDone;
    });
    return analyzer.release();
}

QUELVAN_API bool freeBandPowerAnalyzer(BandPowerAnalyzer* analyzer, OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [](BandPowerAnalyzer& a) -> Refusal {
        delete &a;
        return kDone;
    });
}

QUELVAN_API bool BandPowerPushData(BandPowerAnalyzer* analyzer, const double* const* channels, size_t count,
                                   size_t* taken, OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [&](BandPowerAnalyzer& a) -> Refusal {
        if (taken == nullptr) return kNullOutput;
        if (count > 0) {
            if (channels == nullptr) return std::string("Samples pointer is null!");
            for (std::size_t c = 0; c < a.Channels(); ++c)
                if (channels[c] == nullptr) return std::string("Samples pointer is null!");
            if (Refusal refusal = a.NonFiniteSample(channels, count)) return refusal;
        }
        *taken = count > 0 ? a.Push(channels, count) : 0;
        return kDone;
    });
}

QUELVAN_API bool BandPowerUnread(BandPowerAnalyzer* analyzer, int32_t* records, int32_t* spectra, OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [&](BandPowerAnalyzer& a) -> Refusal {
        if (records == nullptr || spectra == nullptr) return kNullOutput;
        // The store holds at most 16 MiB of records: the counts fit.
        *records = static_cast<int32_t>(a.Store().UnreadRecords());
        *spectra = static_cast<int32_t>(a.Store().UnreadSpectra());
        return kDone;
    });
}

QUELVAN_API bool BandPowerReadRecords(BandPowerAnalyzer* analyzer, BandPowerRecord* out, int32_t* count,
                                      OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [&](BandPowerAnalyzer& a) -> Refusal {
        if (Refusal refusal = DrainRefusal(out, count)) return refusal;
        *count = static_cast<int32_t>(a.Store().MoveRecords(out, static_cast<std::size_t>(*count)));
        return kDone;
    });
}

QUELVAN_API bool BandPowerReadSpectra(BandPowerAnalyzer* analyzer, double* out, int32_t* count, OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [&](BandPowerAnalyzer& a) -> Refusal {
        if (Refusal refusal = DrainRefusal(out, count)) return refusal;
        *count = static_cast<int32_t>(a.Store().MoveSpectra(out, static_cast<std::size_t>(*count)));
        return kDone;
    });
}

QUELVAN_API bool BandPowerSpectrumLength(BandPowerAnalyzer* analyzer, int32_t* bins, double* binWidthHz,
                                         OpStatus* status) {
    return RunAnalyzerExport(analyzer, status, [&](BandPowerAnalyzer& a) -> Refusal {
        if (bins == nullptr || binWidthHz == nullptr) return kNullOutput;
        // At most 8 x 100000 / 2 + 1 bins.
        *bins = static_cast<int32_t>(a.Spectrum().Bins());
        *binWidthHz = a.Spectrum().BinWidthHz();
        return kDone;
    });
}

}  // extern "C"
