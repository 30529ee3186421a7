"""Type stubs of quelvan._core, the binding of the C interface (include/quelvan.h). Internal: use the quelvan
package. Every call that fails raises quelvan.QuelvanError(code, message); the C exports named in each docstring
say what a call does. Samples are in volts, thresholds in microvolts, rates and frequencies in Hz."""
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

HEADER_VERSION: Tuple[int, int, int]

def version() -> Tuple[int, int, int]:
    """QuelvanGetVersion: (major, minor, patch) of the loaded library."""

def bank() -> npt.NDArray[Any]:
    """get_preinstalled_iir_filter_list: FilterParam records (fields type u1, sampleRate i4, frequency f8)."""

def setting_bounds() -> List[Tuple[str, str, str, float, float, int]]:
    """Every row of QuelvanGetSettingBounds, in the library's order: (record, field, rule, lowest, highest, kind
    0 integer / 1 boolean / 2 real)."""

def check_engine_settings(
    *,
    sampling_rate: int,
    process_win_freq: int,
    fft_window: int,
    skip_seconds: int,
    bipolar_mode: bool,
    channel_count: int,
    analysis_channel: int,
    amplitude_threshold: int,
    bad_samples_percent: int,
    band_power_threshold: int,
    total_power_threshold: int,
    sequence_seconds: int,
    detect_by_total_power: bool,
    use_hanning: bool,
    use_hamming: bool,
    quality_history_length: int,
    mental_average_seconds: int,
    spectral_average_seconds: int,
) -> Optional[Tuple[int, str, Tuple[str, str, str, float, float, int]]]:
    """QuelvanCheckMathLibSettings: None when createMathLib would accept the records, else (code, message, the
    broken field's bounds given the other fields)."""

def fft_length(fft_window: int) -> Optional[int]:
    """QuelvanGetFftLength: the FFT length for a window of fft_window samples; None when there is none."""

class Engine:
    """A MathLib handle: createMathLib with the three settings records, freed by close() or garbage collection."""

    def __init__(
        self,
        *,
        sampling_rate: int,
        process_win_freq: int,
        fft_window: int,
        skip_seconds: int,
        bipolar_mode: bool,
        channel_count: int,
        analysis_channel: int,
        amplitude_threshold: int,
        bad_samples_percent: int,
        band_power_threshold: int,
        total_power_threshold: int,
        sequence_seconds: int,
        detect_by_total_power: bool,
        use_hanning: bool,
        use_hamming: bool,
        quality_history_length: int,
        mental_average_seconds: int,
        spectral_average_seconds: int,
    ) -> None: ...
    def close(self) -> None:
        """freeMathLib; later calls are refused by the library (code 1, "MathLib pointer is null!")."""
    @property
    def closed(self) -> bool: ...
    @property
    def pushed(self) -> int:
        """Samples pushed so far."""
    def feed(self, samples: npt.NDArray[np.float64], with_states: bool = False) -> Tuple[npt.NDArray[Any], ...]:
        """MathLibPushDataAndProcess / MathLibPushDataArrAndProcess of samples (n, 2) or (n, channelCount), the
        stores drained whenever a call takes fewer samples than given (then MathLibProcessDataArr for a window
        left complete): (WindowInfo records (endSample i8, state i4, source i4, flags u4, reserved i4), band
        fractions (m, 5), mental levels (m, 4)), row i of each for the same window. Any split of the samples gives
        the records of a host pushing one sample at a time. A non-finite value: the library refuses the push and
        nothing of it is stored. with_states adds a fourth array, ChannelState records (n, detectors) read by
        MathLibReadChannelStates after the call (of one window each) that logged each row."""
    def process_window(self) -> Tuple[npt.NDArray[Any], npt.NDArray[Any], npt.NDArray[Any]]:
        """MathLibProcessWindow, then the records it added (as feed)."""
    def process_side(self, side: int) -> Tuple[npt.NDArray[Any], npt.NDArray[Any], npt.NDArray[Any]]:
        """MathLibProcessData(side), then the records it added (as feed)."""
    def raw_spectral_vals(self) -> Tuple[float, float]:
        """MathLibReadRawSpectralVals: (alpha, beta)."""
    def average_mental(self, count: int) -> Tuple[float, float, float, float]:
        """MathLibReadAverageMentalData: (relBeta, relAlpha, instBeta, instAlpha)."""
    def calibration(self) -> Tuple[int, bool, float, float]:
        """MathLibGetCallibrationPercents, MathLibCalibrationFinished, MathLibReadCalibrationVals:
        (percent, finished, alpha, beta)."""
    def flags(self) -> Tuple[bool, bool, bool, bool]:
        """MathLibIsArtifactedLeft, ...Right, MathLibIsBothSidesArtifacted, MathLibIsArtifactedSequence."""
    def quality(self) -> Tuple[int, int]:
        """MathLibGetEEGQuality: (left, right)."""
    def channel_states(self) -> npt.NDArray[Any]:
        """MathLibReadChannelStates: ChannelState records (quality, artifacted, artifactType, reserved; i4)."""
    def is_artifacted_window(self, side: int, information: bool = False) -> bool:
        """MathLibIsArtifactedWin."""
    def set_calibration_length(self, seconds: int) -> None:
        """MathLibSetCallibrationLength."""
    def start_calibration(self) -> None:
        """MathLibStartCalibration."""
    def set_mental_estimation_mode(self, on: bool) -> None:
        """MathLibSetMentalEstimationMode."""
    def set_priority_side(self, side: int) -> None:
        """MathLibSetPrioritySide."""
    def set_skip_wins_after_artifact(self, windows: int) -> None:
        """MathLibSetSkipWinsAfterArtifact."""
    def set_spect_normalization_by_bands_width(self, on: bool) -> None:
        """MathLibSetSpectNormalizationByBandsWidth."""
    def set_spect_normalization_by_coeffs(self, on: bool) -> None:
        """MathLibSetSpectNormalizationByCoeffs."""
    def set_squared_spectrum(self, on: bool) -> None:
        """MathLibSetSquaredSpectrum."""
    def set_weights_for_spectra(self, delta: float, theta: float, alpha: float, beta: float, gamma: float) -> None:
        """MathLibSetWeightsForSpectra."""
    def set_zero_spect_waves(self, on: bool, delta: int, theta: int, alpha: int, beta: int, gamma: int) -> None:
        """MathLibSetZeroSpectWaves."""
    def set_hamming_win_spect(self) -> None:
        """MathLibSetHammingWinSpect."""
    def set_hanning_win_spect(self) -> None:
        """MathLibSetHanningWinSpect."""
    def use_internal_filters(self, on: bool) -> None:
        """MathLibUseInternalFilters."""
    def set_rate_matched_filters(self, on: bool) -> None:
        """MathLibSetRateMatchedFilters."""

class Detector:
    """An ArtifactsMath handle: createArtifactsMath(channel, {samplingRate, processWinFreq, fftWindow})."""

    def __init__(self, *, channel: int, sampling_rate: int, process_win_freq: int, fft_window: int) -> None: ...
    def close(self) -> None:
        """freeArtifactsMath."""
    @property
    def closed(self) -> bool: ...
    def init(
        self, amplitude_threshold: int, band_power_threshold: int, bad_samples_percent: int,
        quality_history_length: int
    ) -> None:
        """ArtifactsMathInit."""
    def init_filters(self, power_line_frequency: int, quarter_rate_band_stop: int) -> None:
        """ArtifactsMathInitFilters."""
    def set_rate_matched_filters(self, on: bool) -> None:
        """ArtifactsMathSetRateMatchedFilters."""
    def set_detect_by_total_power(self, total_power_threshold: int) -> None:
        """ArtifactsMathSetArtifactDetectByTotalPower."""
    def set_hamming_win_spect(self) -> None:
        """ArtifactsMathSetHammingWinSpect."""
    def set_hanning_win_spect(self) -> None:
        """ArtifactsMathSetHanningWinSpect."""
    def judge(self, samples: npt.NDArray[np.float64], information: bool = False) -> Tuple[bool, int]:
        """ArtifactsMathIsArtifactedWin on a copy of a 1-D window: (artifacted, quality)."""
    def current_event(self) -> Tuple[int, bool, int]:
        """ArtifactsMathReadArtifactInfo: (position, isArtifacted, artifactType)."""
    def events(self) -> npt.NDArray[Any]:
        """ArtifactsMathReadArtifactInfoArr: ArtifactInfo records (position i4, isArtifacted ?, artifactType i4)."""
    def total_power(self) -> float:
        """ArtifactsMathGetTotalPower."""
    def clear_events(self) -> None:
        """ArtifactsMathClearData."""

class Filter:
    """A TFilter handle. Failures (the export's error flag) raise QuelvanError code 1 naming the export."""

    @staticmethod
    def from_text(text: str) -> "Filter":
        """create_custom_TFilter."""
    @staticmethod
    def from_file(path: str) -> "Filter":
        """create_custom_TFilter_FromFile."""
    @staticmethod
    def fir(text: str) -> "Filter":
        """create_custom_FIR_Filter."""
    @staticmethod
    def adaptive(
        *, taps: int, sample_rate: int, interference_frequency: int, amplitude: float, step_size: float,
        decimation: int
    ) -> "Filter":
        """create_adaptive_FIR_Filter."""
    @staticmethod
    def by_param(*, type: int, sample_rate: int, frequency: float) -> "Filter":
        """create_TFilter_by_param."""
    @staticmethod
    def butterworth(*, type: int, order: int, sample_rate: float, low_hz: float, high_hz: float) -> "Filter":
        """create_TFilter_butterworth."""
    def close(self) -> None:
        """delete_TFilter."""
    @property
    def closed(self) -> bool: ...
    def id(self) -> int:
        """getID_TFilter."""
    def filter_sample(self, sample: float) -> float:
        """TFilter_Filter."""
    def filter_array(self, samples: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
        """TFilter_Filter_array on a copy (may come back shorter for a decimating canceller)."""
    def set_params(self, text: str) -> None:
        """TFilter_SetParams."""
    def clear_params(self) -> None:
        """TFilter_ClearParams."""
    def coefficient_text(self) -> str:
        """TFilter_GetCoefficientText."""
    def reset(self) -> None:
        """TFilter_Reset."""
    def freeze_weights(self, freeze: bool) -> None:
        """adaptive_filter_freeze_weights."""

class FilterList:
    """A TFilterList handle (create_TFilterList)."""

    def __init__(self) -> None: ...
    def close(self) -> None:
        """delete_TFilterList."""
    @property
    def closed(self) -> bool: ...
    def add(self, filter: Filter) -> None:
        """TFilterList_AddFilter."""
    def contains(self, filter: Filter) -> bool:
        """TFilterList_Contains_Filter."""
    def remove(self, filter: Filter) -> None:
        """TFilterList_Delete_TFilter."""
    def reset(self) -> None:
        """TFilterList_ResetFilters."""
    def freeze_weights(self, freeze: bool) -> None:
        """TFilterList_FreezeWeights."""
    def clear(self) -> None:
        """TFilter_List_ClearFilters."""
    def filter_sample(self, sample: float) -> float:
        """TFilterList_Filter."""
    def filter_array(self, samples: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
        """TFilterList_Filter_array on a copy."""

class BandPower:
    """A BandPowerAnalyzer handle (createBandPowerAnalyzer with a BandPowerSetting), freed by close() or garbage
    collection."""

    def __init__(
        self,
        *,
        sampling_rate: int,
        channel_count: int,
        window_samples: int,
        step_samples: int,
        window_function: int,
        segment_samples: int,
        total_low_hz: float,
        total_high_hz: float,
        bands: Sequence[Tuple[float, float]],
        keep_spectra: bool,
        amplitude_threshold: int,
        bad_samples_percent: int,
        band_power_threshold: int,
        total_power_threshold: int,
        sequence_seconds: int,
        detect_by_total_power: bool,
        use_hanning: bool,
        use_hamming: bool,
        quality_history_length: int,
    ) -> None: ...
    def push(self, samples: npt.NDArray[np.float64]) -> Dict[str, npt.NDArray[Any]]:
        """BandPowerPushData until every sample (channels x n, volts) is taken, draining BandPowerReadRecords and
        BandPowerReadSpectra: end_sample, channel, artifacted, quality, artifact_type, total (n,), absolute and
        relative (n, bands), and spectra (n, bins) with keep_spectra."""
    def spectrum_length(self) -> Tuple[int, float]:
        """BandPowerSpectrumLength: (bins, bin width in Hz)."""
    def close(self) -> None:
        """freeBandPowerAnalyzer."""
    @property
    def closed(self) -> bool: ...
