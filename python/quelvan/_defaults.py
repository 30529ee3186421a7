"""Default engine settings for a sampling rate (quelvan.engine_defaults)."""
from __future__ import annotations

from typing import Any, Dict

__all__ = [
    "engine_defaults",
    "TOTAL_POWER_PER_BIN_PER_HZ",
    "default_total_power_threshold",
    "default_windows_per_second",
    "default_window_seconds",
]

# The default reference of the detectors' quality ratio (ArtifactDetectSetting.totalPowerThreshold), per FFT bin
# per Hz of the detectors' spectrum. A window's quality ratio is min(1, threshold / P), P its total power: the sum
# of the detector's amplitude spectrum (microvolts) up to 7 Hz and from 14 to 50 Hz, a sum over bins, so it grows
# with the bins per Hz (FFT length / rate: 2.048 at 250 Hz, 3.2 at 160 Hz with 2-s windows). Measured by
# tools/measure_total_power.py on the bundled recordings (the engine's own detectors, windows labelled from the
# raw samples), P per bin per Hz: clean EEG median 42, 95th percentile 52, 99th 58 (the OpenBCI recording at
# 250 Hz and the PhysioNet ones at 160 Hz alike); blinks (EXG0/EXG1) median 59, 95th 116; jaw clenches
# (EXG2-EXG5) median 126, 95th 269. At 50 per bin per Hz (102 at 250 Hz, 160 at 160 Hz) with the default
# settings the quality figure is 100 on clean windows (10th percentile 98), median 85 (10th percentile 51) on
# blink windows and 45 (22) on jaw clenches; 18 % of the clench windows and no clean window are judged
# artifacted. The library's own 30000000 leaves the quality at 100 on all of them.
TOTAL_POWER_PER_BIN_PER_HZ = 50

_LARGEST_FFT = 262144
_LARGEST_PADDING = 100000


def default_windows_per_second(sampling_rate: int) -> int:
    """The largest window rate from 25 down to 5 per second that divides the sampling rate, so that windows are
    exactly 1 / windows_per_second apart (250 Hz: 25, 160 Hz: 20, 256 Hz: 16); 25 when none does."""
    for windows in range(25, 4, -1):
        if windows <= sampling_rate and sampling_rate % windows == 0:
            return windows
    return 25 if sampling_rate >= 25 else 5


def default_window_seconds(sampling_rate: int) -> float:
    """2 s; 1 s where the FFT of a 2-s window would be longer than the library allows (rates of 65537 Hz and
    more)."""
    samples = 2 * sampling_rate
    fft = _fft_length(samples)
    return 2.0 if fft <= _LARGEST_FFT and fft - samples < _LARGEST_PADDING else 1.0


def _fft_length(window_samples: int) -> int:
    """The detectors' FFT length: the smallest power of two from 32 on that holds the window."""
    length = 32
    while length < window_samples:
        length *= 2
    return length


def default_total_power_threshold(sampling_rate: int, window_samples: int) -> int:
    """TOTAL_POWER_PER_BIN_PER_HZ x FFT length / sampling rate, rounded: 102 at 250 Hz and 160 at 160 Hz with
    2-s windows (see TOTAL_POWER_PER_BIN_PER_HZ for how it was measured)."""
    return max(1, int(round(TOTAL_POWER_PER_BIN_PER_HZ * _fft_length(window_samples) / max(sampling_rate, 1))))


def engine_defaults(sampling_rate: int) -> Dict[str, Any]:
    """The keywords quelvan.Engine uses, for a sampling rate in Hz, when they are not given.

    Rules (every value is checked again by the library when an engine is made):
      - windows_per_second: the largest of 25 .. 5 that divides the rate (see default_windows_per_second);
      - window_seconds: 2 s of samples per analysed window (1 s above 65536 Hz, where the FFT of 2 s is too long);
      - skip_seconds: 4, the shortest the library allows (the first windows give empty records);
      - amplitude_threshold 100 uV and bad_samples_percent 50: a window is an amplitude artifact when more than
        half of its samples are above 100 uV (or below 3 uV) after the internal filters;
      - band_power_threshold 800000: the detector's own default for beta power;
      - total_power_threshold: default_total_power_threshold (50 per FFT bin per Hz: 102 at 250 Hz, 160 at
        160 Hz), measured on the bundled recordings so that the quality figure stays at 100 on clean EEG and
        falls on blinks and jaw clenches (see TOTAL_POWER_PER_BIN_PER_HZ). An Engine given another
        window_seconds but no threshold takes the threshold of its own window length;
      - detect_by_total_power True: spectral artifacts are windows whose quality ratio is below 0.25 (total
        power above 4 x the threshold). The library applies total_power_threshold to the engine's detectors only
        with it; and judging by beta power (band_power_threshold, with windows of beta power below 100 counted
        as artifacts) marked 57 % of the clean windows of the bundled recordings as artifacted;
      - sequence_seconds 5; window "hamming";
      - quality_history: one second of windows (windows_per_second), so the quality follows a blink or a jaw
        clench within a second and recovers a second after it;
      - mental_average_seconds 1, spectral_average_seconds 1;
      - internal_filters True; rate_matched_filters True: the internal filters are designed for the engine's own
        rate (at 250 Hz the same filters as the fixed ones).
    """
    windows = default_windows_per_second(sampling_rate)
    window_seconds = default_window_seconds(sampling_rate)
    return {
        "windows_per_second": windows,
        "window_seconds": window_seconds,
        "skip_seconds": 4,
        "amplitude_threshold": 100,
        "bad_samples_percent": 50,
        "band_power_threshold": 800000,
        "total_power_threshold": default_total_power_threshold(
            sampling_rate, int(round(window_seconds * sampling_rate))
        ),
        "sequence_seconds": 5,
        "detect_by_total_power": True,
        "window": "hamming",
        "quality_history": windows,
        "mental_average_seconds": 1,
        "spectral_average_seconds": 1,
        "internal_filters": True,
        "rate_matched_filters": True,
    }
