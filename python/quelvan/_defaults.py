"""Default engine settings for a sampling rate (quelvan.engine_defaults)."""
from __future__ import annotations

from typing import Any, Dict

__all__ = ["engine_defaults", "TOTAL_POWER_THRESHOLD", "default_windows_per_second", "default_window_seconds"]

# The reference of the detectors' quality ratio (ArtifactDetectSetting.totalPowerThreshold): the quality of a
# window is min(1, threshold / total power) x 100, its total power being the sum of the detector's amplitude
# spectrum (microvolts) up to 7 Hz and from 14 Hz to 50 Hz. Measured by tools/measure_total_power.py on the
# bundled recordings; see that script for the figures.
TOTAL_POWER_THRESHOLD = 3000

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
    fft = 32
    while fft < samples:
        fft *= 2
    return 2.0 if fft <= _LARGEST_FFT and fft - samples < _LARGEST_PADDING else 1.0


def engine_defaults(sampling_rate: int) -> Dict[str, Any]:
    """The keywords quelvan.Engine uses, for a sampling rate in Hz, when they are not given.

    Rules (every value is checked again by the library when an engine is made):
      - windows_per_second: the largest of 25 .. 5 that divides the rate (see default_windows_per_second);
      - window_seconds: 2 s of samples per analysed window (1 s above 65536 Hz, where the FFT of 2 s is too long);
      - skip_seconds: 4, the shortest the library allows (the first windows give empty records);
      - amplitude_threshold 100 uV and bad_samples_percent 50: a window is an amplitude artifact when more than
        half of its samples are above 100 uV (or below 3 uV) after the internal filters;
      - band_power_threshold 800000: the detector's own default for beta power;
      - total_power_threshold: TOTAL_POWER_THRESHOLD, measured on the bundled recordings (see its comment);
      - sequence_seconds 5; detect_by_total_power False; window "hamming";
      - quality_history: one second of windows (windows_per_second), so the quality follows a blink or a jaw
        clench within a second and recovers a second after it;
      - mental_average_seconds 1, spectral_average_seconds 1;
      - internal_filters True; rate_matched_filters True: the internal filters are designed for the engine's own
        rate (at 250 Hz the same filters as the fixed ones).
    """
    windows = default_windows_per_second(sampling_rate)
    return {
        "windows_per_second": windows,
        "window_seconds": default_window_seconds(sampling_rate),
        "skip_seconds": 4,
        "amplitude_threshold": 100,
        "bad_samples_percent": 50,
        "band_power_threshold": 800000,
        "total_power_threshold": TOTAL_POWER_THRESHOLD,
        "sequence_seconds": 5,
        "detect_by_total_power": False,
        "window": "hamming",
        "quality_history": windows,
        "mental_average_seconds": 1,
        "spectral_average_seconds": 1,
        "internal_filters": True,
        "rate_matched_filters": True,
    }
