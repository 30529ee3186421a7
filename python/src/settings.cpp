// The library's rules of the settings, as the layers above ask for them: the
// table of bounds (QuelvanGetSettingBounds), the check createMathLib makes
// (QuelvanCheckMathLibSettings) and the FFT length of a window
// (QuelvanGetFftLength).
#include <cstdint>

#include "core.h"

namespace QuelvanPython {
namespace {

// (record, field, rule, lowest, highest, kind) of one SettingBounds.
py::tuple BoundsTuple(const SettingBounds& bounds) {
    return py::make_tuple(std::string(bounds.record ? bounds.record : ""),
                          std::string(bounds.field ? bounds.field : ""), std::string(bounds.rule ? bounds.rule : ""),
                          bounds.lowest, bounds.highest, bounds.kind);
}

// Every row of the table, in the library's order.
py::list SettingBoundsTable() {
    py::list rows;
    for (int32_t index = 0;; ++index) {
        SettingBounds bounds{};
        OpStatus status{};
        if (!QuelvanGetSettingBounds(index, &bounds, &status)) break;  // past the last row
        rows.append(BoundsTuple(bounds));
    }
    return rows;
}

// None when createMathLib would accept the records; else (code, message, bounds of the broken field).
py::object CheckEngineSettings(int32_t samplingRate, int32_t processWinFreq, int32_t fftWindow, int32_t skipSeconds,
                               bool bipolarMode, int32_t channelCount, int32_t analysisChannel,
                               int32_t amplitudeThreshold, int32_t badSamplesPercent, int32_t bandPowerThreshold,
                               int32_t totalPowerThreshold, int32_t sequenceSeconds, bool detectByTotalPower,
                               bool useHanning, bool useHamming, int32_t qualityHistoryLength,
                               int32_t mentalAverageSeconds, int32_t spectralAverageSeconds) {
    const MathLibSetting setting{samplingRate, processWinFreq, fftWindow,    skipSeconds,
                                 bipolarMode,  channelCount,   analysisChannel};
    const ArtifactDetectSetting artifacts{amplitudeThreshold, badSamplesPercent, bandPowerThreshold,
                                          totalPowerThreshold, sequenceSeconds,  detectByTotalPower,
                                          useHanning,          useHamming,       qualityHistoryLength};
    const MentalAndSpectralSetting averaging{mentalAverageSeconds, spectralAverageSeconds};
    SettingBounds broken{};
    OpStatus status{};
    if (QuelvanCheckMathLibSettings(setting, artifacts, averaging, &broken, &status)) return py::none();
    return py::make_tuple(status.errorCode, std::string(status.message), BoundsTuple(broken));
}

// The FFT length of a window of fft_window samples; None when the library has none for it.
py::object FftLength(int32_t fftWindow) {
    int32_t length = 0;
    OpStatus status{};
    if (!QuelvanGetFftLength(fftWindow, &length, &status)) return py::none();
    return py::int_(length);
}

}  // namespace

void RegisterSettings(py::module_& m) {
    using namespace pybind11::literals;
    m.def("setting_bounds", &SettingBoundsTable,
          "Every row of QuelvanGetSettingBounds: (record, field, rule, lowest, highest, kind).");
    m.def("check_engine_settings", &CheckEngineSettings, py::kw_only(), "sampling_rate"_a, "process_win_freq"_a,
          "fft_window"_a, "skip_seconds"_a, "bipolar_mode"_a, "channel_count"_a, "analysis_channel"_a,
          "amplitude_threshold"_a, "bad_samples_percent"_a, "band_power_threshold"_a, "total_power_threshold"_a,
          "sequence_seconds"_a, "detect_by_total_power"_a, "use_hanning"_a, "use_hamming"_a,
          "quality_history_length"_a, "mental_average_seconds"_a, "spectral_average_seconds"_a,
          "QuelvanCheckMathLibSettings: None when accepted, else (code, message, the broken field's bounds as "
          "setting_bounds gives them).");
    m.def("fft_length", &FftLength, "fft_window"_a,
          "QuelvanGetFftLength: the FFT length for a window of fft_window samples, None when there is none.");
}

}  // namespace QuelvanPython
