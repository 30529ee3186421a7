"""Default engine settings for a sampling rate: :func:`quelvan.engine_defaults`."""
from __future__ import annotations

import math
from typing import Any, Dict

from . import _core
from ._compat import renamed_keywords

__all__ = [
    "engine_defaults",
    "TOTAL_POWER_PER_ROOT_SECOND",
    "default_total_power_threshold",
    "default_windows_per_second",
    "default_window_seconds",
]

# The default reference of the detectors' quality ratio (ArtifactDetectSetting.totalPowerThreshold) for 1-s
# windows; the threshold is TOTAL_POWER_PER_ROOT_SECOND x sqrt(window seconds). A window's quality ratio is
# min(1, threshold / P), P its total power: the sum of the detector's amplitude spectrum (microvolts, the square
# root of its Welch power per bin) up to 7 Hz and from 14 to below 50 Hz. P grows with the square root of the
# window length (twice the bins, each amplitude of a noise-like signal 1 / sqrt(2) as large) and hardly depends
# on the rate. Measured by tools/measure_total_power.py (quelvan.Detector.total_power on the OpenBCI recording
# filtered by the engine's own chain, resampled to 128 .. 1000 Hz; windows labelled from the raw samples), the
# median P of clean EEG is 61 x sqrt(window seconds) at 250, 256, 500 and 1000 Hz (61, 86, 118 for 1, 2, 4 s
# at 250 Hz), 52 at 128 Hz, and 64 at 160 Hz, whose 320-sample window is zero-padded to 512 (only 5 % above
# 250 Hz: a zero-padding factor is not worth a term). 72 is 1.2 x the clean median at 250 Hz (102 at 2 s, as the
# earlier rule). The per-window quality figure it gives at 250 Hz, median (10th percentile), for 1-, 2- and
# 4-s windows: clean EEG 100 (96), 100 (100), 100 (100); blinks (EXG0/EXG1) 74 (43), 84 (49), 95 (59); jaw
# clenches (EXG2-EXG5) 33 (18), 40 (21), 46 (24), of which 30, 18 and 12 % are spectral artifacts (P above
# 4 x the threshold); no clean or blink window is. The other rates give the same within a few points (160 Hz,
# 2 s: 100 (95), 76 (47), 40 (21)). The library's own 30000000 leaves the quality at 100 on all of them.
TOTAL_POWER_PER_ROOT_SECOND = 72


def default_windows_per_second(fs: int) -> int:
    """The largest window rate from 25 down to 5 per second that divides the sampling rate ``fs`` (Hz), so that
    windows are exactly 1 / windows_per_second apart (250 Hz: 25, 160 Hz: 20, 256 Hz: 16); 25 when none does."""
    for windows in range(25, 4, -1):
        if windows <= fs and fs % windows == 0:
            return windows
    return 25 if fs >= 25 else 5


def default_window_seconds(fs: int) -> float:
    """2 s; 1 s where the library has no FFT length for a 2-s window at ``fs`` Hz (QuelvanGetFftLength: rates
    of 65537 Hz and more)."""
    return 2.0 if _core.fft_length(2 * fs) is not None else 1.0


def default_total_power_threshold(fs: int, window_samples: int) -> int:
    """TOTAL_POWER_PER_ROOT_SECOND x sqrt(window_samples / fs), in µV, rounded (at least 1): 72 for 1-s,
    102 for 2-s and 144 for 4-s windows at any rate (see TOTAL_POWER_PER_ROOT_SECOND for how it was measured)."""
    seconds = window_samples / max(fs, 1)
    return max(1, int(round(TOTAL_POWER_PER_ROOT_SECOND * math.sqrt(max(seconds, 0.0)))))


@renamed_keywords(sampling_rate="fs")
def engine_defaults(fs: int) -> Dict[str, Any]:
    """The keywords :class:`quelvan.Engine` uses when they are not given.

    Parameters
    ----------
    fs : int
        The sampling rate in Hz. ``sampling_rate=`` is its deprecated name (DeprecationWarning).

    Returns
    -------
    dict
        Keyword -> value: windows_per_second, window_seconds (s), skip_seconds (s), amplitude_threshold (µV),
        bad_samples_percent, band_power_threshold (µV²), total_power_threshold (µV), sequence_seconds (s),
        detect_by_total_power, window, quality_history (windows), mental_average_seconds (s),
        spectral_average_seconds (s), internal_filters, rate_matched_filters.

    Notes
    -----
    Rules (every value is checked again by the library when an engine is made):
      - windows_per_second: the largest of 25 .. 5 that divides the rate (see default_windows_per_second);
      - window_seconds: 2 s of samples per analysed window (1 s where the library has no FFT length for 2 s);
      - skip_seconds: 4, the shortest the library allows (the first windows give empty records);
      - amplitude_threshold 100 uV and bad_samples_percent 50: a window is an amplitude artifact when more than
        half of its samples are above 100 uV (or below 3 uV) after the internal filters;
      - band_power_threshold 800000: the detector's own default for beta power;
      - total_power_threshold: default_total_power_threshold (72 x sqrt(window seconds): 102 with the 2-s
        windows at any rate), measured on the bundled recordings so that the quality figure stays at 100 on
        clean EEG and falls on blinks and jaw clenches (see TOTAL_POWER_PER_ROOT_SECOND). An Engine or
        Detector given another window_seconds but no threshold takes the threshold of its own window length
        (72 for 1 s, 144 for 4 s);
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

    Examples
    --------
    >>> import quelvan
    >>> quelvan.engine_defaults(160)["windows_per_second"]
    20
    """
    windows = default_windows_per_second(fs)
    window_seconds = default_window_seconds(fs)
    return {
        "windows_per_second": windows,
        "window_seconds": window_seconds,
        "skip_seconds": 4,
        "amplitude_threshold": 100,
        "bad_samples_percent": 50,
        "band_power_threshold": 800000,
        "total_power_threshold": default_total_power_threshold(
            fs, int(round(window_seconds * fs))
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
