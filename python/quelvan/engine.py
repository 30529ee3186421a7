"""The mental-state engine for numpy: quelvan.Engine, quelvan.analyze and quelvan.analyze_raw."""
from __future__ import annotations

import operator
from typing import (TYPE_CHECKING, Any, Callable, Dict, Iterator, List, Mapping, NamedTuple, Optional, Sequence, Tuple,
                    Union, cast)

import numpy as np
import numpy.typing as npt
import pandas as pd

from . import _core
from ._compat import renamed_keywords
from ._handle import Handle
from ._defaults import default_total_power_threshold, engine_defaults
from ._params import Bounds, BoundsRow, fill_doc, format_range, parameter_for_field
from .errors import QuelvanError, SettingError

if TYPE_CHECKING:  # pragma: no cover
    import mne

__all__ = [
    "Engine",
    "analyze",
    "analyze_raw",
    "WINDOW_DTYPE",
    "WINDOW_COLUMNS",
    "CHANNEL_STATE_DTYPE",
    "GAP",
    "GapAnalysis",
    "to_volts",
    "Quality",
    "ArtifactFlags",
    "Calibration",
    "MentalLevels",
]

#: What each field of Engine.push's structured array (and each column of analyze's table) holds.
WINDOW_COLUMNS: Dict[str, str] = {
    "end_sample": "index of the sample after the window's last one, counted from the first sample pushed (0); "
    "windows are handled in order, one every fs // windows_per_second samples",
    "time": "end_sample / fs: the window's end in seconds from the first sample",
    "state": "0 empty (before enough samples were stored: all values 0), 1 analysed (the window's own values), "
    "2 held (an unusable window, or one skipped after an unusable stretch: the previous values repeated); "
    "in quelvan.analyze's tables also 3 gap (the window overlaps a gap: values NaN)",
    "source": "state 1: the side analysed (0 left, 1 right) in bipolar mode, the channel analysed in "
    "multi-channel mode; -1 for states 0 and 2",
    "flags": "bit 0 (1) left artifacted (multi-channel: the analysis channel), bit 1 (2) right artifacted, "
    "bit 2 (4) both sides or every channel artifacted, bit 3 (8) artifacted sequence",
    "delta": "relative power of the bins above 0 Hz and below 4 Hz (from the first bin, rate / FFT length), "
    "divided by a 3 Hz width, 0..1 (0 until a calibration has finished)",
    "theta": "relative power of the bins from 4 Hz to below 7 Hz, 0..1",
    "alpha": "relative power of the bins from 7 Hz to below 14 Hz, 0..1",
    "beta": "relative power of the bins from 14 Hz to below 25 Hz, 0..1",
    "gamma": "relative power of the bins from 25 Hz to below 50 Hz, 0..1 (the five sum to 1 with the default "
    "normalisation, each band's power divided by its width; each is "
    "the mean over the newest spectral_average_seconds of windows)",
    "rel_beta": "attention relative to the calibration, percent (0 without a calibration; may exceed 100)",
    "rel_alpha": "relaxation relative to the calibration, percent (0 without a calibration; may exceed 100)",
    "inst_beta": "instant attention, 0..100 percent: beta / (alpha + beta) x 100 over mental_average_seconds",
    "inst_alpha": "instant relaxation, 0..100 percent: alpha / (alpha + beta) x 100 over mental_average_seconds",
}

#: The dtype of Engine.push's structured array: one row per handled window.
WINDOW_DTYPE = np.dtype(
    [
        ("end_sample", np.int64),
        ("time", np.float64),
        ("state", np.int32),
        ("source", np.int32),
        ("flags", np.uint32),
        ("delta", np.float64),
        ("theta", np.float64),
        ("alpha", np.float64),
        ("beta", np.float64),
        ("gamma", np.float64),
        ("rel_beta", np.float64),
        ("rel_alpha", np.float64),
        ("inst_beta", np.float64),
        ("inst_alpha", np.float64),
    ]
)

#: The dtype of Engine.channel_states(): one row per detector (bipolar: left, right; else one per channel).
CHANNEL_STATE_DTYPE = np.dtype(
    [("quality", np.int32), ("artifacted", np.bool_), ("artifact_type", np.int32)]
)

_BANDS = ("delta", "theta", "alpha", "beta", "gamma")
_LEVELS = ("rel_beta", "rel_alpha", "inst_beta", "inst_alpha")
_INT32 = (-(2**31), 2**31 - 1)


class Quality(NamedTuple):
    """The quality (0..100) the left and right detectors gave on the latest window they judged (0 before the
    first; both 0 in multi-channel mode: see Engine.channel_states)."""

    left: int
    right: int


class ArtifactFlags(NamedTuple):
    """The engine's artifact flags after the latest judged window."""

    left: bool  #: the left side's verdict (multi-channel: always False)
    right: bool  #: the right side's verdict (multi-channel: always False)
    both: bool  #: the window was unusable: both sides, or every channel, artifacted
    sequence: bool  #: more than sequence_seconds of unusable windows in a row


class Calibration(NamedTuple):
    """The calibration: progress of the running one and the values of the latest finished one."""

    percent: int  #: progress of the running calibration, 0..100 (100 once one has finished)
    finished: bool  #: a calibration has finished (stays True)
    alpha: float  #: mean alpha / (alpha + beta) over the calibration windows, 0..1 (0 until one finished)
    beta: float  #: mean beta / (alpha + beta) over the calibration windows, 0..1


class _PropertyReadOut:
    """The value an old read-out property (``engine.artifacts``, ``engine.calibration``) gives: the read-out,
    callable as the method that replaces the property. Calling it gives the plain record; using it as the
    record (a field, indexing, unpacking, comparing) warns that the property is deprecated."""

    __slots__ = ()
    _method = ""

    def _warn(self) -> None:
        from ._compat import warn_deprecated

        warn_deprecated(f"Engine.{self._method} is a method: call Engine.{self._method}() (the property is "
                        "deprecated)", stacklevel=4)

    def __getattribute__(self, name: str) -> Any:
        if name in object.__getattribute__(self, "_fields"):
            object.__getattribute__(self, "_warn")()
        return object.__getattribute__(self, name)

    def _values(self) -> Tuple[Any, ...]:
        return tuple(tuple.__iter__(cast(Tuple[Any, ...], self)))

    def __getitem__(self, index: Any) -> Any:
        self._warn()
        return self._values()[index]

    def __iter__(self) -> Iterator[Any]:
        self._warn()
        return iter(self._values())

    def __eq__(self, other: object) -> bool:
        self._warn()
        return self._values() == other

    def __ne__(self, other: object) -> bool:
        return not self == other

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        return repr(cast(Callable[[], Any], self)())


class _ArtifactsReadOut(_PropertyReadOut, ArtifactFlags):
    __slots__ = ()
    _method = "artifacts"

    def __call__(self) -> ArtifactFlags:
        return ArtifactFlags(*self._values())


class _CalibrationReadOut(_PropertyReadOut, Calibration):
    __slots__ = ()
    _method = "calibration"

    def __call__(self) -> Calibration:
        return Calibration(*self._values())


class MentalLevels(NamedTuple):
    """Mental levels in percent (see WINDOW_COLUMNS for each)."""

    rel_beta: float
    rel_alpha: float
    inst_beta: float
    inst_alpha: float


def _int32(name: str, value: Any) -> int:
    """A keyword for a 32-bit field of the library's records: an integer within the int32 range."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be an integer, not a bool")
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        value = int(value)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    if not _INT32[0] <= number <= _INT32[1]:
        raise ValueError(f"{name}={number} does not fit the library's 32-bit field")
    return number


def _window_flags(window: Union[str, Tuple[str, str], None]) -> Tuple[bool, bool]:
    """(use_hanning, use_hamming) for the window keyword: a name, None, or both names (both flags)."""
    if window is None:
        return False, False
    if isinstance(window, (tuple, list)) and len(window) == 2:
        first, second = _window_flags(window[0]), _window_flags(window[1])
        if first != second:
            return first[0] or second[0], first[1] or second[1]
    if not isinstance(window, str) or window.lower() not in ("hamming", "hann", "hanning"):
        raise ValueError(f"window must be 'hamming', 'hann', None or ('hann', 'hamming'), not {window!r}")
    return (True, False) if window.lower() in ("hann", "hanning") else (False, True)


def time_first(samples: "np.typing.ArrayLike", axis: int, channels: Optional[int] = None) -> npt.NDArray[Any]:
    """Samples as float64 (n_times, n_channels), the layout the library takes, from an array whose time is on
    ``axis``; a 1-D array is one channel.

    Parameters
    ----------
    samples : array_like, 1-D or 2-D
        The samples.
    axis : int
        The axis of time (-1 or 1 for (n_channels, n_times), 0 for (n_times, n_channels)).
    channels : int, optional
        The channels expected.

    Returns
    -------
    numpy.ndarray, shape (n_times, n_channels)
        A view where no conversion is needed.

    Raises
    ------
    ValueError
        ``samples`` are not 1-D or 2-D, ``axis`` is out of range, or the channels are not ``channels``.
    """
    data = np.asarray(samples, dtype=np.float64)
    if data.ndim == 1:
        data = data[:, np.newaxis]
    elif data.ndim == 2:
        if not -2 <= axis <= 1:
            raise ValueError(f"axis must be -1 (or 1) for (n_channels, n_times) or 0 for (n_times, n_channels), "
                             f"not {axis}")
        data = data if axis in (0, -2) else data.T
    else:
        raise ValueError(f"samples must be 1-D (one channel) or 2-D (n_channels, n_times), not {data.ndim}-D")
    if channels is not None and data.shape[1] != channels:
        expected = f"({channels}, n_times)" if axis in (-1, 1) else f"(n_times, {channels})"
        shown = np.shape(samples)
        raise ValueError(f"samples must have shape {expected} (time on axis={axis}), not {shown}")
    return data


def _setting_error(broken: Tuple[int, str, BoundsRow], settings: Dict[str, Any], fft_window: int
                   ) -> QuelvanError:
    """The error for a setting QuelvanCheckMathLibSettings refused: a SettingError naming the keyword, its value
    and the allowed range the library gives among the other settings."""
    code, message, row = broken
    bounds = Bounds(*row)
    parameter = parameter_for_field(bounds.record, bounds.field)
    if parameter is None:  # a field without a keyword of its own: the library's words alone
        return QuelvanError(code, message)
    value = settings[parameter.keyword]
    field_value = fft_window if parameter.keyword == "window_seconds" else value
    inside = bounds.lowest <= float(field_value) <= bounds.highest
    if inside:
        allowed = bounds.rule
    elif parameter.keyword == "window_seconds":  # the library counts samples
        rate = settings["fs"]
        allowed = (f"{bounds.lowest / rate:g}..{bounds.highest / rate:g} s at {rate} Hz "
                   f"({format_range(bounds, 'samples')}, this one {fft_window})")
    else:
        allowed = format_range(bounds, parameter.units)
    return SettingError(code, message, parameter.keyword, value, allowed, inside)


def _table(records: Tuple[npt.NDArray[Any], npt.NDArray[Any], npt.NDArray[Any]], fs: int) -> npt.NDArray[Any]:
    """The core's three record arrays (window log, band fractions, mental levels) as one structured array."""
    infos, bands, levels = records
    out = np.empty(len(infos), dtype=WINDOW_DTYPE)
    if len(infos) == 0:
        return out
    out["end_sample"] = infos["endSample"]
    out["time"] = infos["endSample"] / fs
    out["state"] = infos["state"]
    out["source"] = infos["source"]
    out["flags"] = infos["flags"]
    for column, name in enumerate(_BANDS):
        out[name] = bands[:, column]
    for column, name in enumerate(_LEVELS):
        out[name] = levels[:, column]
    return out


def _channel_states(states: npt.NDArray[Any]) -> npt.NDArray[Any]:
    """The core's ChannelState records (any shape) as CHANNEL_STATE_DTYPE."""
    out = np.empty(states.shape, dtype=CHANNEL_STATE_DTYPE)
    out["quality"] = states["quality"]
    out["artifacted"] = states["artifacted"] != 0
    out["artifact_type"] = states["artifactType"]
    return out


#: The engine's state that its setters change, as :attr:`Engine.settings` holds it before any setter is called
#: (the library's initial state). Each is also an :class:`Engine` keyword, applied by its setter at creation.
SETTER_DEFAULTS: Dict[str, Any] = {
    "mental_estimation_mode": False,
    "priority_side": None,
    "skip_windows_after_artifact": 10,
    "normalization_by_band_width": True,
    "normalization_by_weights": False,
    "band_weights": (1.0, 1.0, 1.0, 1.0, 1.0),
    "squared_spectrum": True,
    "band_mask": None,
}


def _window_name(use_hanning: bool, use_hamming: bool) -> Union[str, Tuple[str, str], None]:
    """The ``window`` keyword for the library's two window flags."""
    if use_hanning and use_hamming:
        return ("hann", "hamming")
    return "hann" if use_hanning else "hamming" if use_hamming else None


@fill_doc
class Engine(Handle):
    """The library's mental-state engine (``createMathLib``) for numpy samples in volts.

    Push samples as they arrive (:meth:`push`); every window that becomes complete is judged by artifact
    detectors, analysed (band fractions, mental levels) and returned as one row of a structured array
    (:data:`WINDOW_DTYPE`, columns described in :data:`WINDOW_COLUMNS`). The rows do not depend on how the
    samples are split into pushes: they are those of a host that pushes one sample at a time and processes after
    each.

    Parameters
    ----------
    %(engine_parameters)s
    sampling_rate : int, optional
        Deprecated name of ``fs`` (DeprecationWarning).

    Raises
    ------
    quelvan.SettingError
        A setting the library refuses (QuelvanCheckMathLibSettings): a ValueError naming the keyword, its value
        and the allowed range ("amplitude_threshold=1000 is outside 50..120 µV"), and a
        :class:`quelvan.QuelvanError` with the library's code and message (1, "Wrong settings for
        ArtifactDetectSetting!").
    ValueError
        A value that does not fit the library's 32-bit fields, or an unknown ``window``.
    TypeError
        A value of the wrong type (a float or bool for an integer setting).

    See Also
    --------
    quelvan.engine_defaults : the keywords used when they are left out.
    quelvan.analyze : a whole recording in one call.

    Notes
    -----
    Keywords left out take :func:`quelvan.engine_defaults` (``fs``); :attr:`settings` holds the keywords in
    force, updated by every setter, so that ``Engine(**engine.settings)`` makes an engine in the same state. The
    engine is a context manager; :meth:`close` frees it (freeMathLib; later calls raise QuelvanError, code 1,
    "MathLib pointer is null!").

    Examples
    --------
    >>> import numpy as np, quelvan
    >>> samples = np.zeros((2, 2500))                  # (n_channels, n_times) volts: left, right
    >>> with quelvan.Engine(250) as engine:
    ...     rows = engine.push(samples)                # one row per window handled
    >>> rows.dtype == quelvan.WINDOW_DTYPE
    True
    """

    @renamed_keywords(sampling_rate="fs")
    def __init__(
        self,
        fs: int,
        *,
        bipolar: bool = True,
        channel_count: int = 2,
        analysis_channel: int = 0,
        windows_per_second: Optional[int] = None,
        window_seconds: Optional[float] = None,
        skip_seconds: Optional[int] = None,
        amplitude_threshold: Optional[int] = None,
        bad_samples_percent: Optional[int] = None,
        band_power_threshold: Optional[int] = None,
        total_power_threshold: Union[int, str, None] = None,
        sequence_seconds: Optional[int] = None,
        detect_by_total_power: Optional[bool] = None,
        window: Union[str, Tuple[str, str], None] = "hamming",
        quality_history: Optional[int] = None,
        mental_average_seconds: Optional[int] = None,
        spectral_average_seconds: Optional[int] = None,
        internal_filters: Optional[bool] = None,
        rate_matched_filters: Optional[bool] = None,
        mental_estimation_mode: bool = False,
        priority_side: Optional[int] = None,
        skip_windows_after_artifact: int = 10,
        normalization_by_band_width: bool = True,
        normalization_by_weights: bool = False,
        band_weights: Sequence[float] = (1.0, 1.0, 1.0, 1.0, 1.0),
        squared_spectrum: bool = True,
        band_mask: Optional[Mapping[str, bool]] = None,
    ) -> None:
        rate = _int32("fs", fs)
        given = dict(
            windows_per_second=windows_per_second,
            window_seconds=window_seconds,
            skip_seconds=skip_seconds,
            amplitude_threshold=amplitude_threshold,
            bad_samples_percent=bad_samples_percent,
            band_power_threshold=band_power_threshold,
            total_power_threshold=total_power_threshold,
            sequence_seconds=sequence_seconds,
            detect_by_total_power=detect_by_total_power,
            quality_history=quality_history,
            mental_average_seconds=mental_average_seconds,
            spectral_average_seconds=spectral_average_seconds,
            internal_filters=internal_filters,
            rate_matched_filters=rate_matched_filters,
        )
        settings: Dict[str, Any] = engine_defaults(rate)
        settings.update({name: value for name, value in given.items() if value is not None})
        use_hanning, use_hamming = _window_flags(window)
        # Both window functions: the state set_window_function reaches (made with Hann, then Hamming switched on),
        # which is not that of a record holding both flags.
        both_windows = use_hanning and use_hamming
        use_hamming = use_hamming and not both_windows
        settings["window"] = _window_name(use_hanning, use_hamming)
        settings = {
            "fs": rate,
            "bipolar": bool(bipolar),
            "channel_count": channel_count,
            "analysis_channel": analysis_channel,
            **settings,
        }
        window_seconds = float(settings["window_seconds"])
        if not np.isfinite(window_seconds):
            raise ValueError(f"window_seconds must be finite, not {window_seconds}")
        fft_window = _int32("window_seconds x fs", round(window_seconds * rate))
        # Defaults that follow other keywords: the threshold the window length, the history the window rate.
        auto = isinstance(total_power_threshold, str)
        if auto and total_power_threshold != "auto":
            raise ValueError(f"total_power_threshold must be a number or 'auto', not {total_power_threshold!r}")
        if total_power_threshold is None or auto:
            settings["total_power_threshold"] = default_total_power_threshold(rate, fft_window)
        if quality_history is None:
            settings["quality_history"] = settings["windows_per_second"]
        records = dict(
            sampling_rate=rate,
            process_win_freq=_int32("windows_per_second", settings["windows_per_second"]),
            fft_window=fft_window,
            skip_seconds=_int32("skip_seconds", settings["skip_seconds"]),
            bipolar_mode=settings["bipolar"],
            channel_count=_int32("channel_count", settings["channel_count"]),
            analysis_channel=_int32("analysis_channel", settings["analysis_channel"]),
            amplitude_threshold=_int32("amplitude_threshold", settings["amplitude_threshold"]),
            bad_samples_percent=_int32("bad_samples_percent", settings["bad_samples_percent"]),
            band_power_threshold=_int32("band_power_threshold", settings["band_power_threshold"]),
            total_power_threshold=_int32("total_power_threshold", settings["total_power_threshold"]),
            sequence_seconds=_int32("sequence_seconds", settings["sequence_seconds"]),
            detect_by_total_power=bool(settings["detect_by_total_power"]),
            use_hanning=use_hanning,
            use_hamming=use_hamming,
            quality_history_length=_int32("quality_history", settings["quality_history"]),
            mental_average_seconds=_int32("mental_average_seconds", settings["mental_average_seconds"]),
            spectral_average_seconds=_int32("spectral_average_seconds", settings["spectral_average_seconds"]),
        )
        broken = _core.check_engine_settings(**records)
        if broken is not None:
            raise _setting_error(broken, settings, fft_window)
        self._records = records
        self._filter_flags = (bool(settings["internal_filters"]), bool(settings["rate_matched_filters"]))
        self._core = self._make_core()
        self._rate = rate
        self._width = 2 if settings["bipolar"] else int(settings["channel_count"])
        # "auto": the samples of the warm-up, kept until the threshold is measured on them; the calls to
        # replay on the engine made then.
        self._warmup: Optional[List[npt.NDArray[Any]]] = [] if auto else None
        self._replay: List[Callable[[Any], Any]] = []
        self._units_checked = False
        if auto:
            settings["total_power_threshold"] = "auto"
        settings["internal_filters"], settings["rate_matched_filters"] = self._filter_flags
        self.settings: Dict[str, Any] = {**settings, **SETTER_DEFAULTS}
        """The keywords in force (defaults filled in): those the engine was made with, updated by every setter,
        so that ``Engine(**engine.settings)`` makes an engine in the same state. With
        ``total_power_threshold="auto"`` the measured threshold replaces "auto" once the warm-up is over."""
        # The setters' keywords, through the setters (each records itself in settings).
        if both_windows:
            self.set_window_function("hamming")
        if mental_estimation_mode:
            self.set_mental_estimation_mode(mental_estimation_mode)
        if priority_side is not None:
            self.set_priority_side(priority_side)
        if skip_windows_after_artifact != SETTER_DEFAULTS["skip_windows_after_artifact"]:
            self.set_skip_windows_after_artifact(skip_windows_after_artifact)
        if not normalization_by_band_width:
            self.set_normalization_by_band_width(normalization_by_band_width)
        if normalization_by_weights:
            self.set_normalization_by_weights(normalization_by_weights)
        if tuple(band_weights) != SETTER_DEFAULTS["band_weights"]:
            if len(band_weights) != 5:
                raise ValueError(f"band_weights takes 5 weights (delta .. gamma), not {band_weights!r}")
            self.set_band_weights(*band_weights)
        if not squared_spectrum:
            self.set_squared_spectrum(squared_spectrum)
        if band_mask is not None:
            mask = dict(band_mask)
            unknown = set(mask) - {"on", *_BANDS}
            if unknown or "on" not in mask:
                raise ValueError("band_mask takes 'on' and the bands to keep (delta, theta, alpha, beta, gamma), "
                                 f"not {sorted(mask)}")
            on = mask.pop("on")
            self.set_band_mask(on, **mask)

    def _make_core(self) -> Any:
        core = _core.Engine(**self._records)
        internal, rate_matched = self._filter_flags
        core.use_internal_filters(internal)
        core.set_rate_matched_filters(rate_matched)
        return core

    def _call(self, action: Callable[[Any], Any]) -> Any:
        """Runs action on the library's engine, and again on the one made when the warm-up ends."""
        if self._warmup is not None:
            self._replay.append(action)
        return action(self._core)

    @property
    def warming_up(self) -> bool:
        """bool : True while an engine made with ``total_power_threshold="auto"`` still collects its warm-up
        samples (:data:`quelvan.threshold.WARMUP_SECONDS` seconds): :meth:`push` returns no rows until then."""
        return self._warmup is not None

    def end_warmup(self) -> npt.NDArray[Any]:
        """Ends the warm-up of a ``total_power_threshold="auto"`` engine now.

        Measures the threshold on the samples pushed so far (the fixed default with too few of them) and pushes
        them.

        Returns
        -------
        numpy.ndarray of WINDOW_DTYPE
            The rows of the warm-up's samples (none for an engine that is not warming up).
        """
        return self._end_warmup(False)[0]

    def _end_warmup(self, with_states: bool) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
        from .threshold import auto_total_power_threshold

        empty = np.empty(0, dtype=WINDOW_DTYPE), np.empty((0, self._width), dtype=CHANNEL_STATE_DTYPE)
        if self._warmup is None:
            return empty
        samples = np.concatenate(self._warmup) if self._warmup else np.empty((0, self._width))
        threshold = auto_total_power_threshold([samples], self._rate, self._records["fft_window"])
        self._records["total_power_threshold"] = threshold
        self.settings["total_power_threshold"] = threshold
        self._core.close()
        self._core = self._make_core()
        for action in self._replay:
            action(self._core)
        self._warmup, self._replay = None, []
        if len(samples) == 0:
            return empty
        if with_states:
            infos, bands, levels, states = self._core.feed(samples, True)
            return _table((infos, bands, levels), self._rate), _channel_states(states)
        return _table(self._core.feed(samples), self._rate), empty[1]

    def _warm(self, data: npt.NDArray[Any], with_states: bool
              ) -> Optional[Tuple[npt.NDArray[Any], npt.NDArray[Any]]]:
        """Keeps warm-up samples; the rows of the warm-up and of data once it is over, None when not warming."""
        from .threshold import WARMUP_SECONDS

        if self._warmup is None:
            return None
        if not np.all(np.isfinite(data)):
            raise QuelvanError(1, "Sample is not a finite number!")
        self._warmup.append(data.copy())
        if sum(len(part) for part in self._warmup) < WARMUP_SECONDS * self._rate:
            return np.empty(0, dtype=WINDOW_DTYPE), np.empty((0, self._width), dtype=CHANNEL_STATE_DTYPE)
        return self._end_warmup(with_states)

    def __repr__(self) -> str:
        mode = "bipolar" if self.settings["bipolar"] else f"{self._width} channels"
        state = ", closed" if self.closed else ""
        return f"<quelvan.Engine {self._rate} Hz, {mode}, {self.pushed} samples pushed{state}>"

    # -- samples in, windows out -------------------------------------------------------------------------------
    @property
    def fs(self) -> int:
        """int : The sampling rate in Hz."""
        return self._rate

    @property
    def sampling_rate(self) -> int:
        """int : Deprecated name of :attr:`fs` (DeprecationWarning)."""
        from ._compat import warn_deprecated

        warn_deprecated("Engine.sampling_rate is deprecated, use Engine.fs")
        return self._rate

    @property
    def pushed(self) -> int:
        """int : Samples pushed so far per side or channel, those kept for a warm-up included."""
        return int(self._core.pushed) + sum(len(part) for part in self._warmup or [])

    def push(self, samples: "np.typing.ArrayLike", units: str = "V", *, axis: int = -1) -> npt.NDArray[Any]:
        """Pushes samples and returns the windows they completed.

        Parameters
        ----------
        samples : array_like, shape (n_channels, n_times)
            Samples in ``units``: 2 rows (left, right) for a bipolar engine, ``channel_count`` rows otherwise;
            a 1-D array is one channel (a one-channel engine). ``n_times`` may be 0.
        units : {"V", "uV"}
            Volts (default, as MNE gives them) or microvolts. The engine's first push of volts whose channels
            vary by more than 1e-2 V (microvolts passed as volts) warns once (UserWarning).
        axis : int
            The axis of time (default -1, as scipy.signal); ``axis=0`` takes (n_times, n_channels).

        Returns
        -------
        numpy.ndarray of WINDOW_DTYPE, shape (n_windows,)
            One row per window handled during this push, in order (:data:`WINDOW_COLUMNS` says what each field
            holds).

        Raises
        ------
        ValueError
            ``samples`` do not have the engine's number of channels, or ``units`` is unknown.
        QuelvanError
            The library refused the push (a NaN or infinite value: code 1, "Sample is not a finite number!");
            nothing of it is stored and the engine stays usable.
        """
        data = self._samples(samples, units, axis)
        if data.shape[0] == 0:
            return np.empty(0, dtype=WINDOW_DTYPE)
        warm = self._warm(data, False)
        if warm is not None:
            return warm[0]
        return _table(self._core.feed(data), self._rate)

    def push_with_states(self, samples: "np.typing.ArrayLike", units: str = "V", *, axis: int = -1
                         ) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
        """:meth:`push`, with each detector's figures as they stood right after each row's window.

        Parameters
        ----------
        samples, units, axis
            As for :meth:`push`.

        Returns
        -------
        rows : numpy.ndarray of WINDOW_DTYPE, shape (n_windows,)
            As :meth:`push` returns them.
        states : numpy.ndarray of CHANNEL_STATE_DTYPE, shape (n_windows, n_detectors)
            The detectors are 2 (left, right) in bipolar mode, else ``channel_count``. Rows logged by one
            processing call (a held repeat and the window's own row) share the states read after it.

        Raises
        ------
        ValueError, QuelvanError
            As for :meth:`push`.
        """
        data = self._samples(samples, units, axis)
        if data.shape[0] == 0:
            return np.empty(0, dtype=WINDOW_DTYPE), np.empty((0, self._width), dtype=CHANNEL_STATE_DTYPE)
        warm = self._warm(data, True)
        if warm is not None:
            return warm
        infos, bands, levels, states = self._core.feed(data, True)
        return _table((infos, bands, levels), self._rate), _channel_states(states)

    def _samples(self, samples: "np.typing.ArrayLike", units: str, axis: int) -> npt.NDArray[Any]:
        """The samples as the library takes them: C-ordered (n_times, n_channels) float64 volts."""
        if units not in _UNITS:
            raise ValueError(f"units must be 'V' or 'uV', not {units!r}")
        data = time_first(samples, axis, self._width)
        if units == "V" and not self._units_checked and data.size:
            self._units_checked = True  # the first push of volts is checked for plausible values, once
            data = to_volts(data, units)
        else:
            data = data * _UNITS[units]
        return np.ascontiguousarray(data)

    def process_window(self) -> npt.NDArray[Any]:
        """Judges and analyses the current window again without moving it (MathLibProcessWindow; bipolar).

        Returns
        -------
        numpy.ndarray of WINDOW_DTYPE
            The rows it adds, as :meth:`push` returns them.
        """
        return _table(self._core.process_window(), self._rate)

    def process_side(self, side: int) -> npt.NDArray[Any]:
        """Analyses the current window of one side without judging it (MathLibProcessData).

        Parameters
        ----------
        side : {0, 1}
            0 left, 1 right.

        Returns
        -------
        numpy.ndarray of WINDOW_DTYPE
            The rows it adds.
        """
        return _table(self._core.process_side(_int32("side", side)), self._rate)

    # -- read-outs ---------------------------------------------------------------------------------------------
    def channel_states(self) -> npt.NDArray[Any]:
        """Each detector's current figures (MathLibReadChannelStates).

        Returns
        -------
        numpy.ndarray of CHANNEL_STATE_DTYPE, shape (n_detectors,)
            Rows left and right (bipolar) or one per channel: ``quality`` 0..100 (0 before the detector's first
            window), ``artifacted`` the verdict on the latest window it judged, ``artifact_type`` 0 none,
            1 amplitude, 2 spectral.
        """
        return _channel_states(self._core.channel_states())

    def quality(self) -> Quality:
        """The quality the left and right detectors gave on the latest window they judged.

        Returns
        -------
        Quality
            ``(left, right)``, each 0..100 (MathLibGetEEGQuality; 0, 0 in multi-channel mode: use
            :meth:`channel_states`).
        """
        return Quality(*self._core.quality())

    @property
    def artifacts(self) -> _ArtifactsReadOut:
        """The artifact flags after the latest judged window: call ``engine.artifacts()``.

        Returns
        -------
        ArtifactFlags
            ``(left, right, both, sequence)``, bools. Reading it as a property (``engine.artifacts.both``) is
            deprecated (DeprecationWarning).
        """
        return _ArtifactsReadOut(*self._core.flags())

    def is_artifacted_window(self, side: int) -> bool:
        """Judges the current window of one side on demand (MathLibIsArtifactedWin).

        Parameters
        ----------
        side : {0, 1}
            0 left, 1 right.

        Returns
        -------
        bool
            The verdict; True while there is no complete window yet. The detector counts the window in its
            quality.
        """
        return bool(self._core.is_artifacted_window(_int32("side", side)))

    def raw_spectral_values(self) -> Tuple[float, float]:
        """The alpha and beta band sums before normalisation (MathLibReadRawSpectralVals).

        Returns
        -------
        (float, float)
            (alpha, beta): the band sums of (2|X(k)|)², µV², means over the newest spectral_average_seconds of
            analysed windows.
        """
        alpha, beta = self._core.raw_spectral_vals()
        return float(alpha), float(beta)

    def average_mental(self, count: int = 0) -> MentalLevels:
        """The mean of the newest unread mental records (MathLibReadAverageMentalData).

        Parameters
        ----------
        count : int
            Records to average; 0 (or more than unread) gives the latest window's own record. :meth:`push`
            drains the records, so after a push only the latest window's own record is there.

        Returns
        -------
        MentalLevels
            Percent.
        """
        return MentalLevels(*self._core.average_mental(_int32("count", count)))

    # -- calibration -------------------------------------------------------------------------------------------
    def calibrate(self, seconds: int = 8) -> None:
        """Starts a calibration on the next ``seconds`` of analysed windows.

        Empty and held windows do not count; their mean alpha and beta shares become :meth:`calibration`, after
        which delta and the relative levels (rel_alpha, rel_beta) are computed. Called while a calibration runs,
        it goes on with the new length but loses the values taken so far (the library's rule).

        Parameters
        ----------
        seconds : int
            1..86400 s.

        Raises
        ------
        QuelvanError
            The library refused the length.
        """
        self._call(lambda core: core.set_calibration_length(_int32("seconds", seconds)))
        self._call(lambda core: core.start_calibration())

    @property
    def calibration(self) -> _CalibrationReadOut:
        """Progress of the running calibration and the values of the latest finished one: call
        ``engine.calibration()``.

        Returns
        -------
        Calibration
            ``(percent, finished, alpha, beta)``. Reading it as a property (``engine.calibration.alpha``) is
            deprecated (DeprecationWarning).
        """
        return _CalibrationReadOut(*self._core.calibration())

    # -- setters: each records its value in settings -----------------------------------------------------------
    def set_mental_estimation_mode(self, on: bool) -> None:
        """Chooses how the instant levels are computed.

        Parameters
        ----------
        on : bool
            False (default): the alpha and beta shares; True: inst_beta is (1 - alpha / beta) x 100 and
            inst_alpha alpha / (2 theta + beta) x 100.
        """
        self._call(lambda core: core.set_mental_estimation_mode(bool(on)))
        self.settings["mental_estimation_mode"] = bool(on)

    def set_priority_side(self, side: Optional[int]) -> None:
        """Chooses a side analysed whenever it is clean (bipolar).

        Parameters
        ----------
        side : {0, 1} or None
            0 left or 1 right: the other side is judged only when that one is not clean; None: no priority side
            (default).
        """
        value = None if side is None else _int32("side", side)
        self._call(lambda core: core.set_priority_side(2 if value is None else value))
        self.settings["priority_side"] = value

    def set_skip_windows_after_artifact(self, windows: int) -> None:
        """Sets the windows that repeat the previous row after an unusable stretch (bipolar).

        Parameters
        ----------
        windows : int
            Windows (default 10).
        """
        value = _int32("windows", windows)
        self._call(lambda core: core.set_skip_wins_after_artifact(value))
        self.settings["skip_windows_after_artifact"] = value

    def set_normalization_by_band_width(self, on: bool) -> None:
        """Divides each band sum by the band's width (Hz) before the fractions are taken.

        Parameters
        ----------
        on : bool
            Default True.
        """
        self._call(lambda core: core.set_spect_normalization_by_bands_width(bool(on)))
        self.settings["normalization_by_band_width"] = bool(on)

    def set_normalization_by_weights(self, on: bool) -> None:
        """Divides each band sum by its weight (:meth:`set_band_weights`; only while the normalisation by band
        width is off).

        Parameters
        ----------
        on : bool
            Default False.
        """
        self._call(lambda core: core.set_spect_normalization_by_coeffs(bool(on)))
        self.settings["normalization_by_weights"] = bool(on)

    def set_band_weights(self, delta: float, theta: float, alpha: float, beta: float, gamma: float) -> None:
        """Sets the weights of the normalisation by weights.

        Parameters
        ----------
        delta, theta, alpha, beta, gamma : float
            Default 1 each: 0 or at least 1e-12, finite; a band of weight 0 counts as 0.

        Raises
        ------
        QuelvanError
            The library refused the weights (code 1, "Wrong weights for spectra!"); the settings keep the old
            ones.
        """
        weights = (float(delta), float(theta), float(alpha), float(beta), float(gamma))
        self._call(lambda core: core.set_weights_for_spectra(*weights))
        self.settings["band_weights"] = weights

    def set_squared_spectrum(self, on: bool) -> None:
        """Chooses band sums of power or of amplitudes.

        Parameters
        ----------
        on : bool
            True (default): power (µV²); False: amplitudes (µV).
        """
        self._call(lambda core: core.set_squared_spectrum(bool(on)))
        self.settings["squared_spectrum"] = bool(on)

    def set_band_mask(
        self, on: bool, *, delta: bool = True, theta: bool = True, alpha: bool = True, beta: bool = True,
        gamma: bool = True
    ) -> None:
        """Keeps some bands only (MathLibSetZeroSpectWaves).

        Either way the internal filters are rebuilt with fresh state: keeping delta uses a 1.32 Hz high-pass
        instead of 6.63 Hz, keeping gamma a 50 Hz low-pass instead of 30 Hz.

        Parameters
        ----------
        on : bool
            Each row's band fractions are taken over the kept bands only.
        delta, theta, alpha, beta, gamma : bool
            The bands kept (default all).
        """
        mask = dict(on=bool(on), delta=bool(delta), theta=bool(theta), alpha=bool(alpha), beta=bool(beta),
                    gamma=bool(gamma))
        kept = [int(mask[name]) for name in _BANDS]
        self._call(lambda core: core.set_zero_spect_waves(mask["on"], *kept))
        self.settings["band_mask"] = mask

    def set_window_function(self, window: str) -> None:
        """Switches a window function on for good (the other one stays as it was).

        Parameters
        ----------
        window : {"hamming", "hann"}
            "hamming" for the engine's spectrum (detectors unchanged), "hann" for the bipolar detectors and,
            unless Hamming is on, the spectrum.

        Raises
        ------
        ValueError
            For None (a window function cannot be switched off) or an unknown name.
        """
        if window is None:
            raise ValueError("a window function cannot be switched off")
        use_hanning, use_hamming = _window_flags(window)
        if use_hamming:
            self._call(lambda core: core.set_hamming_win_spect())
        else:
            self._call(lambda core: core.set_hanning_win_spect())
        self._records["use_hanning"] = self._records["use_hanning"] or use_hanning
        self._records["use_hamming"] = self._records["use_hamming"] or use_hamming
        self.settings["window"] = _window_name(self._records["use_hanning"], self._records["use_hamming"])

    def set_internal_filters(self, on: bool) -> None:
        """Chooses whether pushed samples pass the internal filter chains.

        Parameters
        ----------
        on : bool
            True: through the chains (band-stops, high-pass, low-pass); False: stored as given.
        """
        self._call(lambda core: core.use_internal_filters(bool(on)))
        self.settings["internal_filters"] = bool(on)

    def set_rate_matched_filters(self, on: bool) -> None:
        """Rebuilds the internal chains, with fresh state.

        Parameters
        ----------
        on : bool
            True: designed for the engine's rate; False: the fixed 250 Hz designs.
        """
        self._call(lambda core: core.set_rate_matched_filters(bool(on)))
        self.settings["rate_matched_filters"] = bool(on)


#: The ``state`` of a window that overlaps a gap (non-finite samples, or a ``BAD_`` annotation of MNE).
GAP = 3
#: A median spread (median_spread) above this many volts is implausible for EEG in volts (microvolts read as
#: volts).
IMPLAUSIBLE_VOLTS = 1e-2
_UNITS = {"V": 1.0, "uV": 1e-6, "µV": 1e-6}


def to_volts(samples: "np.typing.ArrayLike", units: str = "V", *, option: str = 'units="uV"') -> npt.NDArray[Any]:
    """Samples as float64 volts from ``units`` ("V" or "uV"). Volts whose :func:`median_spread` is above
    :data:`IMPLAUSIBLE_VOLTS` (microvolts passed as volts) give one UserWarning naming ``option``."""
    import warnings

    if units not in _UNITS:
        raise ValueError(f"units must be 'V' or 'uV', not {units!r}")
    data = np.asarray(samples, dtype=np.float64) * _UNITS[units]
    if units == "V" and data.size:
        spread = median_spread(data)
        if spread > IMPLAUSIBLE_VOLTS:
            warnings.warn(f"the samples vary by {spread:.3g} V (median distance from each channel's median), "
                          f"implausible for EEG in volts: if they are microvolts, pass {option}", UserWarning,
                          stacklevel=3)
    return data


def median_spread(data: npt.NDArray[Any]) -> float:
    """The median over channels of each channel's median distance from its own median (electrode offsets of
    tens of millivolts do not count), over the finite samples of ``data`` (n, channels); 0 without any."""
    values = data.reshape(len(data), -1)
    spreads = []
    for column in values.T:
        finite = column[np.isfinite(column)]
        if finite.size:
            spreads.append(float(np.median(np.abs(finite - np.median(finite)))))
    return float(np.median(spreads)) if spreads else 0.0


def finite_parts(data: npt.NDArray[Any]) -> List[Tuple[int, int]]:
    """(start, stop) sample spans of the rows of ``data`` (n, channels) whose values are all finite."""
    if len(data) == 0:
        return []
    good = np.all(np.isfinite(data.reshape(len(data), -1)), axis=1)
    edges = np.flatnonzero(np.diff(np.concatenate([[False], good, [False]]).astype(np.int8)))
    return [(int(edges[i]), int(edges[i + 1])) for i in range(0, len(edges), 2)]


def _gap_rows(ends: npt.NDArray[np.int64], rate: int, width: int) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
    rows = np.zeros(len(ends), dtype=WINDOW_DTYPE)
    rows["end_sample"] = ends
    rows["time"] = ends / rate
    rows["state"] = GAP
    rows["source"] = -1
    for name in _BANDS + _LEVELS:
        rows[name] = np.nan
    return rows, np.zeros((len(ends), width), dtype=np.int32)


class GapAnalysis:
    """Analyses a recording fed in pieces that may hold gaps (rows with a NaN or infinite value): each stretch
    of finite samples goes to a new engine from ``make_engine`` (so is analysed as a separate recording), no
    sample of a gap reaches one, and the windows overlapping a gap get state :data:`GAP` (see
    :func:`analyze`). Rows count samples from the first one fed. The command's reading layer feeds it
    (n_times, n_channels) chunks.

    Parameters
    ----------
    make_engine : callable
        Makes the engine of each stretch (the same settings every time).
    """

    def __init__(self, make_engine: Callable[[], "Engine"]) -> None:
        self._make_engine = make_engine
        with make_engine() as probe:
            self.settings: Dict[str, Any] = dict(probe.settings)
            self._rate = probe.fs
            self._width = probe._width
            self._window = int(probe._records["fft_window"])
            self._step = max(1, self._rate // int(probe.settings["windows_per_second"]))
        self._engine: Optional[Engine] = None
        self._position = 0  # samples fed so far
        self._gap_start: Optional[int] = None  # the first sample of the open gap
        self._part_start = 0

    def push(self, samples: npt.NDArray[Any]) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
        """Feeds samples (n_times, n_channels) in volts, the layout the command reads in; returns the rows they
        complete and each detector's quality right after each row's window."""
        data = np.asarray(samples, dtype=np.float64).reshape(-1, self._width)
        tables: List[npt.NDArray[Any]] = []
        qualities: List[npt.NDArray[Any]] = []
        at = 0
        for a, b in finite_parts(data) + [(len(data), len(data))]:
            if a > at:  # a gap
                self._close()
                if self._gap_start is None:
                    self._gap_start = self._position + at
            if b <= a:
                continue
            if self._engine is None:
                self._gap_rows(self._position + a, tables, qualities)
                self._engine = self._make_engine()
                self._engine._units_checked = True  # the caller checks the units
                self._part_start = self._position + a
            rows, states = self._engine.push_with_states(data[a:b], axis=0)
            rows["end_sample"] += self._part_start
            rows["time"] = rows["end_sample"] / self._rate
            if self._part_start > 0:
                rows["state"][rows["end_sample"] - self._window < self._part_start] = GAP
            tables.append(rows)
            qualities.append(states["quality"])
            at = b
        self._position += len(data)
        return self._joined(tables, qualities)

    def finish(self) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
        """The rows of a gap at the end of the recording; frees the engine."""
        tables: List[npt.NDArray[Any]] = []
        qualities: List[npt.NDArray[Any]] = []
        if self._engine is not None:
            self.settings = dict(self._engine.settings)
        self._close()
        self._gap_rows(self._position, tables, qualities)
        return self._joined(tables, qualities)

    def _close(self) -> None:
        if self._engine is not None:
            self.settings = dict(self._engine.settings)
            self._engine.close()
            self._engine = None

    def _gap_rows(self, stop: int, tables: List[npt.NDArray[Any]], qualities: List[npt.NDArray[Any]]) -> None:
        """The rows of the open gap up to sample stop: one every window step, ending inside the gap."""
        if self._gap_start is None:
            return
        rows, quality = _gap_rows(np.arange(self._gap_start + self._step, stop + 1, self._step, dtype=np.int64),
                                  self._rate, self._width)
        tables.append(rows)
        qualities.append(quality)
        self._gap_start = None

    def _joined(self, tables: List[npt.NDArray[Any]], qualities: List[npt.NDArray[Any]]
                ) -> Tuple[npt.NDArray[Any], npt.NDArray[Any]]:
        if not tables:
            return np.empty(0, dtype=WINDOW_DTYPE), np.empty((0, self._width), dtype=np.int32)
        return np.concatenate(tables), np.concatenate(qualities)


@renamed_keywords(sampling_rate="fs")
def analyze(
    data: "np.typing.ArrayLike",
    fs: int,
    *,
    axis: int = -1,
    calibrate: Optional[int] = None,
    chunk_seconds: float = 60.0,
    units: str = "V",
    total_power_threshold: Union[int, str] = "auto",
    **engine_keywords: Any,
) -> pd.DataFrame:
    """Analyses a whole recording: one row per window (columns of :data:`WINDOW_COLUMNS`, and the quality).

    Parameters
    ----------
    data : array_like, shape (n_channels, n_times)
        The samples in ``units``: 2 rows (left, right) for the default bipolar engine, or ``channel_count``
        rows with ``bipolar=False``; a 1-D array is one channel.
    fs : int
        The sampling rate in Hz.
    axis : int
        The axis of time (default -1, as scipy.signal); ``axis=0`` takes (n_times, n_channels).
    calibrate : int, optional
        Seconds of analysed windows to calibrate on, from the first analysed window of each stretch on (None:
        no calibration, so delta and the relative levels stay 0).
    chunk_seconds : float
        Seconds of samples pushed per call (the result does not depend on it).
    units : {"V", "uV"}
        Volts (default) or microvolts. Volts whose channels vary by more than 1e-2 V (median distance from the
        channel's median) warn once (UserWarning).
    total_power_threshold : int or "auto"
        "auto" (default): from the recording's own total power (:mod:`quelvan.threshold`); or a number in µV,
        as for :class:`Engine`.
    **engine_keywords
        :class:`Engine` keywords.

    Returns
    -------
    pandas.DataFrame
        One row per window: end_sample, time (s), state, source, flags, delta .. gamma, rel_beta, rel_alpha,
        inst_beta, inst_alpha and the quality of each detector right after the row's window (0..100):
        ``quality_left``, ``quality_right`` (bipolar) or ``quality_0`` .. (multi-channel).
        ``attrs["settings"]`` holds the engine's settings (the threshold used in place of "auto").

    Raises
    ------
    ValueError
        ``data`` does not have the engine's channels, or a keyword is refused (:class:`quelvan.SettingError`).

    Notes
    -----
    Gaps: samples where any side or channel is NaN or infinite form gaps. No sample of a gap reaches the engine:
    each stretch of finite samples between gaps is analysed as a separate recording (a new engine, its own
    skip_seconds of empty windows and its own calibration), with one threshold for the whole recording. The rows
    of a stretch are those of :func:`analyze` on the stretch alone, their ``end_sample`` and ``time`` counted
    from the recording's first sample, except that its windows that would reach back into the gap before it
    have state :data:`GAP` (3); the gap itself gets a row of state 3 every window step (values NaN, quality 0).

    Examples
    --------
    >>> import numpy as np, quelvan
    >>> rng = np.random.default_rng(0)
    >>> table = quelvan.analyze(20e-6 * rng.standard_normal((2, 250 * 10)), fs=250)
    >>> list(table.columns[:3])
    ['end_sample', 'time', 'state']
    """
    from .threshold import auto_total_power_threshold

    samples = to_volts(time_first(data, axis), units)
    threshold: Union[int, str] = total_power_threshold
    if isinstance(threshold, str) and threshold != "auto":
        raise ValueError(f"total_power_threshold must be a number or 'auto', not {threshold!r}")
    with Engine(fs, **engine_keywords) as probe:
        rate, width = probe.fs, probe._width
        window = int(probe._records["fft_window"])
    if samples.shape[1] != width:
        raise ValueError(f"data must have shape ({width}, n_times) (time on axis={axis}), not {np.shape(data)}")
    if threshold == "auto":
        threshold = auto_total_power_threshold([samples], rate, window)

    def make_engine() -> Engine:
        engine = Engine(fs, total_power_threshold=threshold, **engine_keywords)
        if calibrate is not None:
            engine.calibrate(calibrate)
        return engine

    analysis = GapAnalysis(make_engine)
    chunk = max(1, int(chunk_seconds * rate))
    pieces = [analysis.push(samples[start:start + chunk]) for start in range(0, len(samples), chunk)]
    pieces.append(analysis.finish())
    frame = pd.DataFrame(np.concatenate([rows for rows, _ in pieces]))
    quality = np.concatenate([states for _, states in pieces])
    names = ["left", "right"] if analysis.settings["bipolar"] else [str(i) for i in range(width)]
    for column, name in enumerate(names):
        frame[f"quality_{name}"] = quality[:, column]
    frame.attrs["settings"] = analysis.settings
    return frame


def analyze_raw(
    raw: "mne.io.BaseRaw",
    *,
    bipolar: Optional[Tuple[Union[str, int], Union[str, int]]] = None,
    picks: Any = None,
    exclude: Union[str, Sequence[str]] = "bads",
    start: Optional[float] = None,
    stop: Optional[float] = None,
    reject_by_annotation: bool = True,
    **engine_keywords: Any,
) -> pd.DataFrame:
    """Analyses an MNE recording (samples in volts, the rate from ``raw.info["sfreq"]``).

    Parameters
    ----------
    raw : mne.io.BaseRaw
        The recording, preloaded or not.
    bipolar : (str or int, str or int), optional
        The left and right channels of a bipolar engine, by name or index, for instance ``("O1", "O2")``.
        Names match as :func:`quelvan.io.match_channel` matches them: exactly, else ignoring case and trailing
        dots (``"O1"`` finds PhysioNet's ``"O1.."``).
    picks : str, list of str or int, slice, optional
        The channels of a multi-channel engine, as MNE takes them: names (matched as for ``bipolar``), integer
        indices, or channel types such as ``"eeg"``. With neither ``bipolar`` nor ``picks``: a bipolar engine
        when the recording has exactly two good EEG channels, otherwise a multi-channel engine on every good
        EEG channel.
    exclude : "bads" or list of str
        Channels left out of channel types (default ``info["bads"]``); channels named or indexed are kept, as
        in MNE.
    start, stop : float, optional
        Seconds from the start of the recording (default: all of it).
    reject_by_annotation : bool
        True (default): spans of annotations whose description starts with "bad" (MNE's ``BAD_`` and edge
        annotations) are gaps, as NaN samples are (see :func:`analyze`).
    **engine_keywords
        :class:`Engine` keywords, and ``calibrate`` / ``chunk_seconds`` / ``total_power_threshold`` of
        :func:`analyze`.

    Returns
    -------
    pandas.DataFrame
        The table of :func:`analyze`, ``end_sample`` and ``time`` on the recording's axis (``raw.times``: 0 at
        its first sample, whatever ``start``), the quality columns named after the channels in multi-channel
        mode (``quality_<name>``); ``attrs["channels"]`` names the channels in engine order.

    Raises
    ------
    ValueError
        Both ``bipolar`` and ``picks``, a channel the recording lacks (or a name matching several), a rate that
        is not a whole number of Hz, or a keyword the engine refuses.

    Examples
    --------
    >>> raw = mne.io.read_raw_edf("S001R02.edf")                    # doctest: +SKIP
    >>> table = quelvan.analyze_raw(raw, bipolar=("O1", "O2"))      # doctest: +SKIP
    """
    from ._picks import pick_channels

    if bipolar is not None and picks is not None:
        raise ValueError("give bipolar or picks, not both")
    rate_value = float(raw.info["sfreq"])
    if not rate_value.is_integer():
        raise ValueError(f"the engine takes whole sampling rates; this recording has {rate_value} Hz")
    rate = int(rate_value)
    if bipolar is not None:
        if isinstance(bipolar, str) or len(bipolar) != 2:
            raise ValueError(f"bipolar takes two channels (left, right), not {bipolar!r}")
        indices = pick_channels(raw, list(bipolar), exclude=())
        if len(indices) != 2:
            raise ValueError(f"bipolar takes two channels (left, right), not {bipolar!r}")
        mode_bipolar = True
    elif picks is not None:
        indices = pick_channels(raw, picks, exclude=exclude)
        mode_bipolar = False
    else:
        indices = pick_channels(raw, "eeg", exclude=exclude)
        mode_bipolar = len(indices) == 2
    channels = [raw.ch_names[i] for i in indices]
    first = 0 if start is None else int(round(start * rate))
    last = None if stop is None else int(round(stop * rate))
    data = raw.get_data(picks=indices, start=first, stop=last,
                        reject_by_annotation="NaN" if reject_by_annotation else None, verbose="error")
    keywords = dict(engine_keywords)
    keywords.setdefault("bipolar", mode_bipolar)
    if not keywords["bipolar"]:
        keywords.setdefault("channel_count", len(channels))
    frame = analyze(data, rate, **keywords)
    frame["end_sample"] += first
    frame["time"] = frame["end_sample"] / rate
    if not keywords["bipolar"]:
        frame = frame.rename(columns={f"quality_{i}": f"quality_{name}" for i, name in enumerate(channels)})
    frame.attrs["channels"] = channels
    return frame
