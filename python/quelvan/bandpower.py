"""Band power and power spectra of multi-channel EEG: quelvan.bandpower and quelvan.psd.

Both run the library's band-power analyser (``createBandPowerAnalyzer``): every window of every channel gets
its one-sided power spectral density (Welch or a single periodogram, mean removed, as
``scipy.signal.welch`` / ``scipy.signal.periodogram`` with ``detrend='constant'``, ``scaling='density'``),
the absolute power of each band, the total power and the artifact detector's verdict.
"""
from __future__ import annotations

import math
import os
import re
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import _core
from ._defaults import default_total_power_threshold, engine_defaults
from ._picks import pick_channels
from .engine import finite_parts, time_first, to_volts
from .errors import QuelvanError

__all__ = ["DEFAULT_BANDS", "bandpower", "psd"]

#: The usual EEG bands, name -> [low, high) in Hz.
DEFAULT_BANDS: Dict[str, Tuple[float, float]] = {
    "delta": (1.0, 4.0),
    "theta": (4.0, 8.0),
    "alpha": (8.0, 13.0),
    "beta": (13.0, 30.0),
    "gamma": (30.0, 45.0),
}

#: The analyser's codes of the window functions.
_WINDOW_FUNCTIONS = {"none": 0, "boxcar": 0, "hann": 1, "hamming": 2}

#: What a Raw-like object is: MNE's Raw (any BaseRaw) has these.
_RAW_ATTRIBUTES = ("info", "get_data", "first_samp")

#: What bandpower and psd take: an mne.io.BaseRaw, or array_like samples (n_channels, n_times).
Data = Any


def bandpower(
    data: Data,
    fs: Optional[float] = None,
    *,
    bands: Optional[Mapping[str, Tuple[float, float]]] = None,
    window_seconds: float = 2.0,
    step_seconds: Optional[float] = None,
    relative: bool = False,
    total: Tuple[float, float] = (1.0, 45.0),
    picks: Any = None,
    exclude: Union[str, Sequence[str]] = "bads",
    axis: int = -1,
    window: str = "hann",
    segment_seconds: Optional[float] = 1.0,
    n_jobs: Optional[int] = None,
    units: str = "V",
    reject_by_annotation: bool = True,
) -> pd.DataFrame:
    """Band power of every window of every channel.

    Parameters
    ----------
    data : mne.io.Raw or array_like, shape (n_channels, n_times)
        The recording in volts: an MNE Raw (any ``BaseRaw``; its sampling rate and channel names are used) or
        an array.
    fs : float, optional
        The sampling rate in Hz, a whole number from 1 to 100000. Required for an array; for a Raw it must be
        left out or equal ``raw.info['sfreq']``.
    bands : mapping of str to (float, float), optional
        Band name -> ``(low, high)`` in Hz, the band being ``[low, high)``; at most 32. Default
        :data:`DEFAULT_BANDS`.
    window_seconds : float
        Window length in seconds (1 to 8 s of samples, rounded to whole samples).
    step_seconds : float, optional
        Seconds between window starts; default ``window_seconds`` (windows side by side).
    relative : bool
        Give each band as a fraction of ``total`` (``band / total``; 0 when the total is 0) instead of V².
    total : (float, float)
        The range ``[low, high)`` in Hz whose power is the ``total`` column and the reference of relative
        powers.
    picks : str, list of str, list of int or slice, optional
        Channels as MNE takes them (names, ``"O1"`` finding ``"O1.."`` as :func:`quelvan.analyze_raw` matches
        them; types such as ``"eeg"``; indices) for a Raw; indices for an array. Default: a Raw's good data
        channels, every row of an array.
    exclude : "bads" or list of str
        For a Raw: channels left out of channel types and of the default (``info["bads"]``).
    axis : int
        For an array: the axis of time (default -1, as scipy.signal); ``axis=0`` takes (n_times, n_channels).
    window : {"hann", "hamming", "none"}
        The periodic window each segment is weighted with.
    segment_seconds : float or None
        Welch averaging of half-overlapping segments of this length inside each window (default 1 s: three
        segments in a 2-s window; a segment as long as the window is the single periodogram); ``None`` for one
        periodogram of the whole window. Welch trades half the
        frequency resolution for about 40 % of the variance: on the bundled eyes-open and eyes-closed recordings
        it separates relative alpha (8-13 Hz of 1-45 Hz, O1 and O2) with Cohen's d 4.7 against 3.4 for the
        periodogram.
    n_jobs : int, optional
        Threads that analyse the channels, each thread a contiguous group of them with its own analyser (the
        figures are the same whatever the count); ``None`` for 1, -1 for every CPU, as in MNE. At most one
        thread per channel.
    units : {"V", "uV"}
        The unit of an array's values (default volts; volts whose channels vary by more than 1e-2 V, microvolts
        passed as volts, warn once).
    reject_by_annotation : bool
        For a Raw: spans of annotations whose description starts with "bad" (MNE's ``BAD_`` and edges) are
        gaps, as NaN samples are. Gaps: the windows (on the grid of window starts every step from the first
        sample) that overlap a gap get NaN powers, ``artifacted`` True and quality 0; every stretch between gaps
        is analysed on its own (a new analyser from its first whole window on the grid), so the rows of its
        windows equal those of the recording without the gap wherever the analyser's state does not reach back.

    Returns
    -------
    pandas.DataFrame
        One row per window and channel, window by window, channels in order: ``time`` (s, the window's centre on
        the recording's time axis: a Raw's ``first_samp`` counts, so times match its annotations),
        ``channel`` (name; for an array, the row index as text), one column per band (V², or fractions with
        ``relative``), ``total`` (V²), ``artifacted`` (bool) and ``quality`` (0..100), the library's artifact
        detector's verdict on the window with its mean removed (thresholds of :func:`quelvan.engine_defaults`).
        ``attrs`` holds ``fs`` (Hz), ``window_samples``, ``step_samples`` and ``bands``.

    Raises
    ------
    ValueError
        For an argument the analyser refuses, naming it: a band (by name) that is empty, reversed, not finite,
        above half the sampling rate or between two frequency bins; a window, step or segment out of range; an
        ``n_jobs`` of 0 or below -1. (Non-finite samples are gaps, see ``reject_by_annotation``.)
    """
    band_map = dict(DEFAULT_BANDS if bands is None else bands)
    samples, rate, names, first_samp = _recording(data, fs, picks, reject_by_annotation, exclude, axis)
    if units != "V" or not all(hasattr(data, name) for name in _RAW_ATTRIBUTES):
        samples = to_volts(samples, units)
    window_samples, step_samples = _window(rate, window_seconds, step_seconds)
    if np.all(np.isfinite(samples)):
        result = _analyse(samples, rate, window_samples, step_samples, band_map, total, window, segment_seconds,
                          False, n_jobs)
    else:
        result = _analyse_with_gaps(samples, rate, window_samples, step_samples, band_map, total, window,
                                    segment_seconds)
    values = result["relative"] if relative else result["absolute"]
    columns: Dict[str, Any] = {
        "time": (first_samp + result["end_sample"] - window_samples / 2.0) / rate,
        "channel": np.asarray(names, dtype=object)[result["channel"]],
    }
    for index, name in enumerate(band_map):
        columns[name] = values[:, index]
    columns["total"] = result["total"]
    columns["artifacted"] = result["artifacted"].astype(bool)
    columns["quality"] = result["quality"]
    frame = pd.DataFrame(columns, copy=False)
    frame.attrs.update(
        fs=rate, window_samples=window_samples, step_samples=step_samples, bands=band_map
    )
    return frame


def psd(
    data: Data,
    fs: Optional[float] = None,
    *,
    window_seconds: float = 2.0,
    step_seconds: Optional[float] = None,
    picks: Any = None,
    exclude: Union[str, Sequence[str]] = "bads",
    axis: int = -1,
    window: str = "hann",
    segment_seconds: Optional[float] = 1.0,
    n_jobs: Optional[int] = None,
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.float64]]:
    """The one-sided power spectral density of every window of every channel.

    Parameters
    ----------
    data, fs, window_seconds, step_seconds, picks, exclude, axis, window, segment_seconds, n_jobs
        As for :func:`bandpower`.

    Returns
    -------
    spectra : numpy.ndarray, shape (n_channels, n_windows, n_freqs)
        Channels first as in ``data`` (whatever ``axis``), then the windows in time order, frequencies on the
        last axis (as ``scipy.signal.welch`` of each window).
        V²/Hz: ``scipy.signal.welch(x, fs, window, nperseg, nperseg // 2, detrend='constant')`` of each window
        ``x`` (``scipy.signal.periodogram(x, fs, window, detrend='constant')`` with ``segment_seconds=None``).
    freqs : numpy.ndarray, shape (n_freqs,)
        Hz: ``k x fs / n`` for ``k = 0 .. n // 2``, ``n`` the segment (or window) length in samples.

    Raises
    ------
    ValueError
        As for :func:`bandpower`.
    """
    samples, rate, names, _ = _recording(data, fs, picks, False, exclude, axis)
    window_samples, step_samples = _window(rate, window_seconds, step_seconds)
    result = _analyse(
        samples, rate, window_samples, step_samples, {"all": (0.0, rate / 2.0)}, (0.0, rate / 2.0), window,
        segment_seconds, True, n_jobs,
    )
    spectra = result["spectra"]
    bins = spectra.shape[1]
    length = int(result["segment_samples"])
    freqs = np.arange(bins, dtype=np.float64) * rate / length
    return np.ascontiguousarray(spectra.reshape(-1, len(names), bins).transpose(1, 0, 2)), freqs


def _analyse_with_gaps(samples: npt.NDArray[np.float64], rate: int, window_samples: int, step_samples: int,
                       bands: Mapping[str, Tuple[float, float]], total: Sequence[float], window: str,
                       segment_seconds: Optional[float]) -> Dict[str, Any]:
    """_analyse on each stretch of finite samples (from its first window start on the grid), and rows of NaN for
    the windows of the grid that overlap a gap."""
    channels = samples.shape[0]
    step = max(1, step_samples)
    ends = np.arange(window_samples, samples.shape[1] + 1, step, dtype=np.int64)
    pieces: List[Dict[str, Any]] = []
    for a, b in finite_parts(samples.T):
        start = -(-a // step) * step  # the first window start of the grid in the stretch
        if b - start < window_samples:
            continue
        part = _analyse(np.ascontiguousarray(samples[:, start:b]), rate, window_samples, step_samples, bands, total,
                        window, segment_seconds, False)
        part["end_sample"] = np.asarray(part["end_sample"]) + start
        pieces.append(part)
    found = {int(e) for piece in pieces for e in piece["end_sample"]}
    missing = np.array([e for e in ends if int(e) not in found], dtype=np.int64)
    if len(missing):
        count = len(missing) * channels
        pieces.append({
            "end_sample": np.repeat(missing, channels), "channel": np.tile(np.arange(channels), len(missing)),
            "absolute": np.full((count, len(bands)), np.nan), "relative": np.full((count, len(bands)), np.nan),
            "total": np.full(count, np.nan), "artifacted": np.ones(count, dtype=bool),
            "quality": np.zeros(count, dtype=np.int32)})
    keys = ("end_sample", "channel", "absolute", "relative", "total", "artifacted", "quality")
    joined = {key: np.concatenate([np.asarray(piece[key]) for piece in pieces]) for key in keys}
    order = np.lexsort((joined["channel"], joined["end_sample"]))
    return {key: value[order] for key, value in joined.items()}


def _recording(data: Data, fs: Optional[float], picks: Any, reject_by_annotation: bool = False,
               exclude: Union[str, Sequence[str]] = "bads", axis: int = -1
               ) -> Tuple[npt.NDArray[np.float64], int, List[str], int]:
    """The samples (channels x times, volts), the whole sampling rate, the channel names and the first sample's
    index on the recording's axis."""
    if all(hasattr(data, name) for name in _RAW_ATTRIBUTES):
        raw_rate = float(data.info["sfreq"])
        if fs is not None and float(fs) != raw_rate:
            raise ValueError(f"fs={fs} differs from the recording's sampling rate {raw_rate} Hz")
        indices = pick_channels(data, picks, exclude)
        rejected = "NaN" if reject_by_annotation else None
        samples = np.asarray(data.get_data(picks=indices, reject_by_annotation=rejected, verbose="error"),
                             dtype=np.float64)
        names = [data.ch_names[i] for i in indices]
        return samples, _whole_rate(raw_rate), names, int(data.first_samp)
    if fs is None:
        raise ValueError("fs (the sampling rate in Hz) is required for an array")
    array = time_first(data, axis).T
    rows = np.arange(array.shape[0])
    if picks is None:  # every row: no copy of a C-ordered array
        return np.ascontiguousarray(array), _whole_rate(float(fs)), [str(i) for i in rows], 0
    chosen = np.atleast_1d(rows[picks])
    return np.ascontiguousarray(array[chosen]), _whole_rate(float(fs)), [str(i) for i in chosen], 0


def _whole_rate(rate: float) -> int:
    if not math.isfinite(rate) or not rate.is_integer():
        raise ValueError(f"the analyser takes whole sampling rates, not {rate} Hz")
    return int(rate)


def _window(rate: int, window_seconds: float, step_seconds: Optional[float]) -> Tuple[int, int]:
    """Window and step in samples (the library checks them)."""
    window_samples = int(round(window_seconds * rate))
    step_samples = window_samples if step_seconds is None else int(round(step_seconds * rate))
    return window_samples, step_samples


def _analyse(
    samples: npt.NDArray[np.float64],
    rate: int,
    window_samples: int,
    step_samples: int,
    bands: Mapping[str, Tuple[float, float]],
    total: Sequence[float],
    window: str,
    segment_seconds: Optional[float],
    keep_spectra: bool,
    n_jobs: Optional[int] = None,
) -> Dict[str, Any]:
    """Runs analysers over the whole recording, one per group of channels, each group on its own thread: the
    columns of their records (and spectra), window by window and channel by channel."""
    segment_samples = 0 if segment_seconds is None else int(round(segment_seconds * rate))
    names = list(bands)
    channels = samples.shape[0]
    bounds = np.linspace(0, channels, min(_threads(n_jobs), max(channels, 1)) + 1).round().astype(int)
    groups = [samples[first:last] for first, last in zip(bounds[:-1], bounds[1:])]
    analysers: List[Any] = []

    def push(index: int) -> Dict[str, Any]:
        try:
            pushed: Dict[str, Any] = analysers[index].push(groups[index])
        except QuelvanError as error:
            if error.code != 1:
                raise
            # The group's channel numbers, counted from its first channel, as the recording's.
            first = int(bounds[index])
            message = re.sub(r"\bchannel (\d+)", lambda m: f"channel {int(m.group(1)) + first}", error.message)
            raise ValueError(_named(message, names)) from None
        return pushed

    try:
        try:
            for group in groups:
                analysers.append(_analyser(rate, group.shape[0], window_samples, step_samples, bands, total, window,
                                           segment_seconds, keep_spectra))
        except QuelvanError as error:
            if error.code != 1:
                raise
            raise ValueError(_named(error.message, names)) from None
        if len(analysers) == 1:
            results = [push(0)]
        else:  # each push runs without the GIL; the first group's error is raised first
            with ThreadPoolExecutor(max_workers=len(analysers)) as pool:
                results = list(pool.map(push, range(len(analysers))))
    finally:
        for analyser in analysers:
            analyser.close()
    result = results[0] if len(results) == 1 else _interleave(results, bounds)
    result["segment_samples"] = segment_samples or window_samples
    return result


def _threads(n_jobs: Optional[int]) -> int:
    """The thread count of an MNE-style n_jobs (None: 1; -1: every CPU)."""
    if n_jobs is None:
        return 1
    if isinstance(n_jobs, bool) or not isinstance(n_jobs, (int, np.integer)) or n_jobs == 0 or n_jobs < -1:
        raise ValueError(f"n_jobs must be a whole number above 0, or -1 for every CPU, not {n_jobs!r}")
    return (os.cpu_count() or 1) if n_jobs == -1 else int(n_jobs)


def _interleave(results: Sequence[Dict[str, Any]], bounds: npt.NDArray[np.int_]) -> Dict[str, Any]:
    """The columns of the groups' analysers merged window by window, channels in order: every group has the
    same windows, its records window by window with its channels (numbered from 0) in order."""
    windows = len(results[0]["end_sample"]) // max(1, int(bounds[1] - bounds[0]))
    merged: Dict[str, Any] = {}
    for key in results[0]:
        parts = []
        for first, part in zip(bounds[:-1], results):
            column = part[key] + int(first) if key == "channel" else part[key]
            parts.append(column.reshape(windows, -1, *column.shape[1:]))
        joined = np.concatenate(parts, axis=1)
        merged[key] = joined.reshape(-1, *joined.shape[2:])
    return merged


def _named(message: str, names: Sequence[str]) -> str:
    """The library's refusal with a band's index replaced by its name."""
    return re.sub(r"\bband (\d+)\b", lambda m: f"band {names[int(m.group(1))]!r}", message)


def _analyser(
    rate: int,
    channel_count: int,
    window_samples: int,
    step_samples: int,
    bands: Mapping[str, Tuple[float, float]],
    total: Sequence[float],
    window: str,
    segment_seconds: Optional[float],
    keep_spectra: bool,
) -> Any:
    """A new analyser (``_core.BandPower``) with these settings and the detector thresholds of
    :func:`engine_defaults`; raises ValueError for an unknown window function, QuelvanError for settings the
    library refuses."""
    if window not in _WINDOW_FUNCTIONS:
        raise ValueError(f"window must be one of {', '.join(map(repr, _WINDOW_FUNCTIONS))}, not {window!r}")
    segment_samples = 0 if segment_seconds is None else int(round(segment_seconds * rate))
    edges = [(float(low), float(high)) for low, high in bands.values()]
    defaults = engine_defaults(rate)
    return _core.BandPower(
        sampling_rate=rate,
        channel_count=channel_count,
        window_samples=window_samples,
        step_samples=step_samples,
        window_function=_WINDOW_FUNCTIONS[window],
        segment_samples=segment_samples,
        total_low_hz=float(total[0]),
        total_high_hz=float(total[1]),
        bands=edges,
        keep_spectra=keep_spectra,
        amplitude_threshold=defaults["amplitude_threshold"],
        bad_samples_percent=defaults["bad_samples_percent"],
        band_power_threshold=defaults["band_power_threshold"],
        total_power_threshold=default_total_power_threshold(rate, window_samples),
        sequence_seconds=defaults["sequence_seconds"],
        detect_by_total_power=defaults["detect_by_total_power"],
        use_hanning=defaults["window"] == "hann",
        use_hamming=defaults["window"] == "hamming",
        quality_history_length=max(1, int(round(rate / max(step_samples, 1)))),
    )
