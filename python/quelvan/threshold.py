"""The quality threshold from a recording's own total power: ``total_power_threshold="auto"``.

A detector's quality ratio is min(1, T / P), P the total power of a window (the sum of the detector's amplitude
spectrum in microvolts up to 7 Hz and from 14 to below 50 Hz, :meth:`quelvan.Detector.total_power`). P of clean
EEG differs between headsets by a factor of two or more (electrodes, references, amplifiers), so a fixed T calls
clean EEG of one headset bad or lets the artifacts of another through. With ``"auto"`` T comes from the
recording itself:

1. every side or channel is cut into consecutive, non-overlapping windows of ``window_seconds`` and each window's
   P is measured by a :class:`quelvan.Detector` that filters the samples as the engine's detectors see them
   (``power_line=50``, the quarter-rate band-stop, rate-matched); the first window of each channel, which
   carries the filter chain's settling, is left out;
2. the clean-looking windows are those with P at most :data:`CLEAN_FACTOR` x m0, m0 the median P of all of them
   (blinks, jaw clenches and loose electrodes lie far above);
3. T = round(:data:`AUTO_FACTOR` x m), m the median P of the clean-looking windows, at least 1.

Clean EEG thus sits at a ratio of about 1 (quality 100) on every headset, while a window with 4 x T of total
power (4.8 x the clean median) is a spectral artifact. Fewer than :data:`MINIMUM_WINDOWS` windows (or only flat
ones) give the fixed rule of :func:`quelvan._defaults.default_total_power_threshold` instead.

Offline (:func:`quelvan.analyze`, :func:`quelvan.analyze_raw`, ``quelvan analyze``) the whole recording is
measured; an :class:`quelvan.Engine` fed live measures its first :data:`WARMUP_SECONDS` seconds of samples.
"""
from __future__ import annotations

from typing import Any, List

import numpy as np
import numpy.typing as npt

from ._defaults import default_total_power_threshold

__all__ = ["AUTO", "AUTO_FACTOR", "CLEAN_FACTOR", "MINIMUM_WINDOWS", "WARMUP_SECONDS", "TotalPowerSurvey",
           "auto_total_power_threshold"]

#: The value of ``total_power_threshold`` that asks for the recording's own threshold.
AUTO = "auto"
#: T is this multiple of the clean-looking windows' median total power.
AUTO_FACTOR = 1.2
#: Windows with a total power above this multiple of the median of all windows are not clean-looking.
CLEAN_FACTOR = 2.0
#: The fewest measured windows (all channels together) the threshold is taken from.
MINIMUM_WINDOWS = 5
#: Seconds of samples an Engine with ``total_power_threshold="auto"`` measures before it analyses.
WARMUP_SECONDS = 20.0


class TotalPowerSurvey:
    """Measures the total power of consecutive windows of every side or channel of a recording fed in pieces.

    Parameters
    ----------
    fs : int
        The sampling rate in Hz.
    window_samples : int
        Samples per window (the engine's window_seconds x fs).
    channels : int
        Sides or channels of each sample; :meth:`add` takes (n_times, channels), the layout the command reads.
    """

    def __init__(self, fs: int, window_samples: int, channels: int) -> None:
        self._rate = int(fs)
        self._window = max(1, int(window_samples))
        self._channels = int(channels)
        self._detectors: List[Any] = []
        self._pending = np.empty((0, self._channels))
        self._judged = 0
        self._powers: List[float] = []
        self._restart()

    def _restart(self) -> None:
        """New detectors (their filter chains start afresh): at the start and after a gap."""
        from .detector import Detector

        self.close()
        self._detectors = [
            Detector(self._rate, window_seconds=self._window / self._rate, power_line=50,
                     quarter_rate_band_stop=True, rate_matched_filters=True, total_power_threshold=100)
            for _ in range(self._channels)
        ]
        self._pending = np.empty((0, self._channels))
        self._judged = 0

    def add(self, samples: npt.NDArray[Any]) -> None:
        """Adds the next samples (n, channels) in volts; rows with a NaN or infinite value are a gap, after which
        the measure starts again."""
        from .engine import finite_parts

        data = np.asarray(samples, dtype=np.float64).reshape(-1, self._channels)
        parts = finite_parts(data)
        for a, b in parts:
            if a > 0:
                self._restart()
            self._measure(data[a:b])
        if len(data) and (not parts or parts[-1][1] < len(data)):
            self._restart()

    def _measure(self, samples: npt.NDArray[Any]) -> None:
        data = np.concatenate([self._pending, samples])
        whole = len(data) // self._window * self._window
        for start in range(0, whole, self._window):
            for column, detector in enumerate(self._detectors):
                detector.judge(data[start:start + self._window, column])
                if self._judged > 0:  # the first window carries the filter chain's settling
                    self._powers.append(detector.total_power())
            self._judged += 1
        self._pending = data[whole:]

    @property
    def powers(self) -> npt.NDArray[np.float64]:
        """Total power of every measured window, all channels together (µV)."""
        return np.asarray(self._powers, dtype=np.float64)

    def threshold(self) -> int:
        """T from the windows measured so far (see the module's description)."""
        return threshold_from_powers(self.powers, self._rate, self._window)

    def close(self) -> None:
        """Frees the detectors."""
        for detector in self._detectors:
            detector.close()
        self._detectors = []


def threshold_from_powers(powers: npt.NDArray[np.float64], fs: int, window_samples: int) -> int:
    """T = round(AUTO_FACTOR x median of the windows with P <= CLEAN_FACTOR x median P), at least 1; the fixed
    rule with too few or only flat windows."""
    measured = powers[np.isfinite(powers) & (powers > 0)]
    if len(measured) < MINIMUM_WINDOWS:
        return default_total_power_threshold(fs, window_samples)
    clean = measured[measured <= CLEAN_FACTOR * np.median(measured)]
    return max(1, int(round(AUTO_FACTOR * float(np.median(clean)))))


def auto_total_power_threshold(parts: List[npt.NDArray[Any]], fs: int, window_samples: int) -> int:
    """T for a recording given as one or more parts (n, channels) in volts, each measured on its own (NaN or
    infinite rows are gaps)."""
    powers = []
    for part in parts:
        part = np.asarray(part, dtype=np.float64)
        survey = TotalPowerSurvey(fs, window_samples, part.shape[1])
        try:
            survey.add(part)
            powers.append(survey.powers)
        finally:
            survey.close()
    every = np.concatenate(powers) if powers else np.empty(0)
    return threshold_from_powers(every, fs, window_samples)
