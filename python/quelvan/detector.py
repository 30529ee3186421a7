"""The artifact detector on its own: :class:`quelvan.Detector` judges windows of one channel (volts)."""
from __future__ import annotations

from typing import Any, Dict, NamedTuple, Optional

import numpy as np
import numpy.typing as npt

from . import _core
from ._handle import Handle
from ._defaults import default_total_power_threshold, engine_defaults
from ._compat import renamed_keywords
from .engine import _int32, _window_flags

__all__ = ["Detector", "Judgement", "ArtifactEvent", "ARTIFACT_EVENT_DTYPE"]

#: The dtype of Detector.events(): position (the detector's sample counter when the artifact opened or closed),
#: is_artifacted (True: it opened there, False: it closed) and artifact_type (1 amplitude, 2 spectral).
ARTIFACT_EVENT_DTYPE = np.dtype([("position", np.int32), ("is_artifacted", np.bool_), ("artifact_type", np.int32)])


class Judgement(NamedTuple):
    """The verdict on one window."""

    artifacted: bool  #: an amplitude or spectral artifact
    quality: int  #: the quality after this window, 0..100 (mean ratio over the quality history x 100)


class ArtifactEvent(NamedTuple):
    """The detector's current event record (ArtifactsMathReadArtifactInfo)."""

    position: int  #: the sample counter at the window that opened or closed the artifact; -1: none
    is_artifacted: bool  #: True: the artifact opened at position; False: it closed there
    artifact_type: int  #: 1 amplitude, 2 spectral; 0 with position -1


class Detector(Handle):
    """The library's artifact detector (``createArtifactsMath``): judges one window of one channel per call.

    A window is an amplitude artifact when more than ``bad_samples_percent`` of its samples are bad (NaN or
    infinite, above ``amplitude_threshold`` or below 3 microvolts), and a spectral artifact when its quality
    ratio is below 0.25 (``detect_by_total_power``) or, without it, when its beta power (14..25 Hz) is above
    ``band_power_threshold`` or below 100. The quality is the mean ratio min(1, total_power_threshold / total
    power) over the newest ``quality_history`` windows x 100.

    Parameters
    ----------
    fs : int
        The sampling rate in Hz, 1..100000.
    windows_per_second : int, optional
        5..25: each judged window advances the event position by fs // windows_per_second samples.
    window_seconds : float, optional
        The spectrum's window length in s (1..8; rounded to samples): longer windows are cut to it, shorter ones
        zero-padded.
    channel : int
        A number kept with the detector (not used by the library).
    amplitude_threshold : int, optional
        µV. Stored unchecked by the library, as the next three.
    bad_samples_percent : int, optional
        Percent of a window's samples.
    band_power_threshold : int, optional
        Beta power, µV².
    quality_history : int, optional
        Windows averaged into the quality.
    total_power_threshold : int, optional
        µV, as for :class:`quelvan.Engine`. The library sets the threshold only together with detection by
        total power (ArtifactsMathSetArtifactDetectByTotalPower); without it the detector keeps its own
        30000000, so giving a threshold with ``detect_by_total_power=False`` raises ValueError. The default,
        72 x sqrt(window_seconds) (102 for 2 s), was measured on EEG filtered as the engine filters it
        (``power_line=50``, rate-matched): on samples with more low or high frequencies left in, the total
        power is higher (see :func:`quelvan.engine_defaults`).
    detect_by_total_power : bool, optional
        As for :class:`quelvan.Engine`.
    window : {"hamming", "hann"}
        The spectrum's window function (default "hamming").
    power_line : {None, 0, 50, 60}
        None: the samples are judged as given; 50 or 60 (Hz): the detector filters them first with a band-stop
        at that frequency, a 6.63 Hz high-pass and a 30 Hz low-pass (0: without the band-stop); the chain's
        state carries on from window to window, so give consecutive, non-overlapping windows.
    quarter_rate_band_stop : bool
        Add the band-stop at a quarter of the rate to that chain.
    rate_matched_filters : bool
        Design that chain for ``fs`` (else the fixed 250 Hz designs).
    sampling_rate : int, optional
        Deprecated name of ``fs`` (DeprecationWarning).

    Raises
    ------
    ValueError
        A value that does not fit the library's fields, an unknown ``window`` or ``power_line``, or a threshold
        without ``detect_by_total_power``.
    QuelvanError
        The library refused the settings (code 1, "Wrong settings for ArtifactSetting!").

    Notes
    -----
    Left-out keywords take :func:`quelvan.engine_defaults`.

    Examples
    --------
    >>> import numpy as np, quelvan
    >>> with quelvan.Detector(250) as detector:
    ...     verdict = detector.judge(np.zeros(500))          # one 2-s window of one channel, volts
    >>> verdict.artifacted                                     # flat: below 3 µV
    True
    """

    @renamed_keywords(sampling_rate="fs")
    def __init__(
        self,
        fs: int,
        *,
        windows_per_second: Optional[int] = None,
        window_seconds: Optional[float] = None,
        channel: int = 0,
        amplitude_threshold: Optional[int] = None,
        bad_samples_percent: Optional[int] = None,
        band_power_threshold: Optional[int] = None,
        quality_history: Optional[int] = None,
        total_power_threshold: Optional[int] = None,
        detect_by_total_power: Optional[bool] = None,
        window: str = "hamming",
        power_line: Optional[int] = None,
        quarter_rate_band_stop: bool = False,
        rate_matched_filters: bool = True,
    ) -> None:
        rate = _int32("fs", fs)
        defaults = engine_defaults(rate)
        given = dict(
            windows_per_second=windows_per_second,
            window_seconds=window_seconds,
            amplitude_threshold=amplitude_threshold,
            bad_samples_percent=bad_samples_percent,
            band_power_threshold=band_power_threshold,
            quality_history=quality_history,
            detect_by_total_power=detect_by_total_power,
        )
        settings: Dict[str, Any] = {name: defaults[name] for name in given}
        settings.update({name: value for name, value in given.items() if value is not None})
        if quality_history is None:
            settings["quality_history"] = settings["windows_per_second"]
        window_samples = _int32("window_seconds x fs", round(float(settings["window_seconds"]) * rate))
        if total_power_threshold is not None and not settings["detect_by_total_power"]:
            raise ValueError("the library sets total_power_threshold only with detect_by_total_power=True")
        settings["total_power_threshold"] = (
            default_total_power_threshold(rate, window_samples) if total_power_threshold is None
            else total_power_threshold
        )
        use_hanning, _ = _window_flags(window)
        core = _core.Detector(
            channel=_int32("channel", channel),
            sampling_rate=rate,
            process_win_freq=_int32("windows_per_second", settings["windows_per_second"]),
            fft_window=window_samples,
        )
        core.init(
            _int32("amplitude_threshold", settings["amplitude_threshold"]),
            _int32("band_power_threshold", settings["band_power_threshold"]),
            _int32("bad_samples_percent", settings["bad_samples_percent"]),
            _int32("quality_history", settings["quality_history"]),
        )
        if use_hanning:
            core.set_hanning_win_spect()
        if settings["detect_by_total_power"]:
            core.set_detect_by_total_power(_int32("total_power_threshold", settings["total_power_threshold"]))
        core.set_rate_matched_filters(bool(rate_matched_filters))
        if power_line is not None:
            if power_line not in (0, 50, 60):
                raise ValueError(f"power_line must be None, 0, 50 or 60, not {power_line!r}")
            core.init_filters(int(power_line), 1 if quarter_rate_band_stop else 0)
        self._core = core
        self._current = ArtifactEvent(*core.current_event())
        self.settings: Dict[str, Any] = dict(
            fs=rate, channel=channel, window=window, power_line=power_line,
            quarter_rate_band_stop=quarter_rate_band_stop, rate_matched_filters=rate_matched_filters, **settings
        )
        """The keywords this detector was made with (defaults filled in)."""

    @property
    def fs(self) -> int:
        """int : The sampling rate in Hz."""
        return int(self.settings["fs"])

    def judge(self, window: "np.typing.ArrayLike") -> Judgement:
        """Judges one window of one channel; may open or close an artifact event.

        Parameters
        ----------
        window : array_like, shape (n_times,)
            The window's samples in volts (the library works on a copy).

        Returns
        -------
        Judgement
            The verdict and the quality after it (0..100).

        Raises
        ------
        ValueError
            ``window`` is not 1-D.
        """
        if np.ndim(window) != 1:
            raise ValueError(f"a detector judges one channel: a 1-D window, not shape {np.shape(window)}")
        judgement = Judgement(*self._core.judge(np.ascontiguousarray(window, dtype=np.float64)))
        # The library lists an opening only once the closing before it was read: reading the record after every
        # window keeps the list whole whatever the caller reads; the record is kept for current_event().
        self._current = ArtifactEvent(*self._core.current_event())
        return judgement

    def total_power(self) -> float:
        """The total power of the latest judged window.

        Returns
        -------
        float
            µV: the sum of its amplitude spectrum up to 7 Hz and from 14 to 50 Hz (0 before the first window).
        """
        return float(self._core.total_power())

    def current_event(self) -> ArtifactEvent:
        """The current event record, after the latest judged window.

        Returns
        -------
        ArtifactEvent
            Reading a closing record consumes it (the next read gives position -1 until another window is
            judged).
        """
        current = self._current
        if current.position >= 0 and not current.is_artifacted:
            self._current = ArtifactEvent(-1, False, 0)
        return current

    def events(self) -> npt.NDArray[Any]:
        """Every opening and closing since the list was last emptied; empties the list.

        Returns
        -------
        numpy.ndarray of ARTIFACT_EVENT_DTYPE
            Oldest first, whether or not :meth:`current_event` was read in between.
        """
        records = self._core.events()
        out = np.empty(len(records), dtype=ARTIFACT_EVENT_DTYPE)
        out["position"] = records["position"]
        out["is_artifacted"] = records["isArtifacted"]
        out["artifact_type"] = records["artifactType"]
        return out

    def clear_events(self) -> None:
        """Empties the event list (the current record stays)."""
        self._core.clear_events()

