"""The filter library: :class:`quelvan.Filter`, :class:`quelvan.FilterList` and the preinstalled bank
(:func:`quelvan.bank`). Filters work on one channel at a time (1-D arrays), in any unit; frequencies in Hz."""
from __future__ import annotations

import enum
import os
from typing import Any, Iterable, List, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._handle import Handle
from ._compat import renamed_keywords, warn_deprecated
from .engine import _int32

__all__ = ["Filter", "FilterList", "FilterType", "BankEntry", "bank"]


class FilterType(enum.IntEnum):
    """The library's filter types (FilterType), the ``btype`` of :meth:`Filter.butterworth` and
    :meth:`Filter.from_bank`."""

    HIGHPASS = 0
    LOWPASS = 1
    BANDSTOP = 2
    BANDPASS = 3


_TYPE_NAMES = {
    "hp": FilterType.HIGHPASS, "highpass": FilterType.HIGHPASS,
    "lp": FilterType.LOWPASS, "lowpass": FilterType.LOWPASS,
    "bs": FilterType.BANDSTOP, "bandstop": FilterType.BANDSTOP,
    "bp": FilterType.BANDPASS, "bandpass": FilterType.BANDPASS,
}

FilterTypeLike = Union[FilterType, int, str]


def _filter_type(kind: FilterTypeLike) -> int:
    """A FilterType, its number or a name ("highpass"/"hp", "lowpass"/"lp", "bandstop"/"bs", "bandpass"/"bp").
    Numbers are passed on as given (the library judges them)."""
    if isinstance(kind, str):
        try:
            return int(_TYPE_NAMES[kind.lower().replace("-", "").replace("_", "")])
        except KeyError:
            raise ValueError(f"unknown btype {kind!r}: highpass, lowpass, bandstop or bandpass") from None
    number = _int32("btype", kind)
    if not 0 <= number <= 255:
        raise ValueError(f"btype {number} does not fit the library's one-byte field")
    return number


class BankEntry(NamedTuple):
    """One filter of the preinstalled bank: ``btype``, ``fs`` (Hz) and ``frequency`` (Hz)."""

    btype: FilterType  #: high-pass, low-pass, band-stop or band-pass
    fs: int  #: the sampling rate, Hz
    frequency: float  #: Hz: the cut-off, or the centre of a band filter

    @property
    def type(self) -> FilterType:
        """FilterType : Deprecated name of :attr:`btype` (DeprecationWarning)."""
        warn_deprecated("BankEntry.type is deprecated, use BankEntry.btype")
        return self.btype

    @property
    def sampling_rate(self) -> int:
        """int : Deprecated name of :attr:`fs` (DeprecationWarning)."""
        warn_deprecated("BankEntry.sampling_rate is deprecated, use BankEntry.fs")
        return self.fs


def bank() -> List[BankEntry]:
    """The preinstalled bank's filters.

    Returns
    -------
    list of BankEntry
        156 Butterworth designs, in the library's order; each can be made with
        ``Filter.from_bank(entry.btype, entry.frequency, entry.fs)``.
    """
    return [
        BankEntry(FilterType(int(row["type"])), int(row["sampleRate"]), float(row["frequency"]))
        for row in _core.bank()
    ]


def _samples(x: "np.typing.ArrayLike") -> npt.NDArray[Any]:
    data = np.ascontiguousarray(x, dtype=np.float64)
    if data.ndim != 1:
        raise ValueError(f"a filter takes one channel: a 1-D array, not shape {data.shape}")
    return data


class Filter(Handle):
    """One filter of the library (TFilter): IIR, FIR or adaptive canceller. The state carries on from call to
    call: filtering a signal in two halves gives the same samples as filtering it whole.

    Make one from an IIR coefficient text (``Filter(text)``: "K = <gain>" then "Term <n>:" blocks of numerator
    and denominator lines), or with :meth:`from_file`, :meth:`from_bank`, :meth:`butterworth`, :meth:`fir`,
    :meth:`adaptive`. Failures raise :class:`quelvan.QuelvanError` with code 1 and a message naming the export
    and what it refused. A coefficient text is never refused (unreadable numbers read as 0).
    """

    def __init__(self, text: str) -> None:
        self._core = _core.Filter.from_text(str(text))
        self.description = "IIR filter from a coefficient text"
        """What the filter was made from."""

    @classmethod
    def _wrap(cls, core: "_core.Filter", description: str) -> "Filter":
        made = cls.__new__(cls)
        made._core = core
        made.description = description
        return made

    @classmethod
    def from_file(cls, path: Union[str, "os.PathLike[str]"]) -> "Filter":
        """An IIR filter from a file holding a coefficient text.

        Parameters
        ----------
        path : str or os.PathLike
            The file.

        Returns
        -------
        Filter

        Raises
        ------
        QuelvanError
            The file cannot be read (code 1).
        """
        return cls._wrap(_core.Filter.from_file(os.fspath(path)), f"IIR filter from {os.fspath(path)}")

    @classmethod
    @renamed_keywords(type="btype", sampling_rate="fs")
    def from_bank(cls, btype: FilterTypeLike, frequency: float, fs: int) -> "Filter":
        """A filter of the preinstalled bank (see :func:`bank`).

        Parameters
        ----------
        btype : FilterType, int or str
            "highpass" ("hp"), "lowpass" ("lp"), "bandstop" ("bs") or "bandpass" ("bp"), or the FilterType.
        frequency : float
            Hz: the cut-off, or the centre of a band filter.
        fs : int
            The sampling rate in Hz.
        type, sampling_rate
            Deprecated names of ``btype`` and ``fs`` (DeprecationWarning).

        Returns
        -------
        Filter

        Raises
        ------
        ValueError
            An unknown ``btype``.
        QuelvanError
            The bank has no such filter.
        """
        kind = _filter_type(btype)
        core = _core.Filter.by_param(type=kind, sample_rate=_int32("fs", fs), frequency=float(frequency))
        return cls._wrap(core, f"bank filter type {kind}, {frequency} Hz at {fs} Hz")

    @classmethod
    @renamed_keywords(type="btype", sampling_rate="fs")
    def butterworth(
        cls, btype: FilterTypeLike, order: int, fs: float, low_hz: float, high_hz: Optional[float] = None
    ) -> "Filter":
        """A digital Butterworth filter designed at run time (bilinear transform with pre-warping).

        Parameters
        ----------
        btype : FilterType, int or str
            "highpass", "lowpass" (one edge: ``low_hz``), "bandstop" or "bandpass" (edges ``low_hz``,
            ``high_hz``), as ``scipy.signal.butter``'s ``btype``.
        order : int
            1..8 (per edge for band filters).
        fs : float
            The sampling rate in Hz, above 0.
        low_hz, high_hz : float
            The -3 dB edges in Hz. 0 Hz, the edges and fs / 2 lie at least 1e-6 x fs apart (nearer, rounding
            would take over the output).
        type, sampling_rate
            Deprecated names of ``btype`` and ``fs`` (DeprecationWarning).

        Returns
        -------
        Filter

        Raises
        ------
        ValueError
            An unknown ``btype``.
        QuelvanError
            The library refused the design (code 1).

        Examples
        --------
        >>> import quelvan
        >>> with quelvan.Filter.butterworth("bandpass", 4, fs=250, low_hz=8, high_hz=13) as alpha:
        ...     out = alpha.filter([0.0, 1e-6, 0.0])
        """
        kind = _filter_type(btype)
        core = _core.Filter.butterworth(type=kind, order=_int32("order", order), sample_rate=float(fs),
                                        low_hz=float(low_hz), high_hz=float(0.0 if high_hz is None else high_hz))
        edges = f"{low_hz} Hz" if high_hz is None else f"{low_hz}-{high_hz} Hz"
        return cls._wrap(core, f"Butterworth type {kind}, order {order}, {edges} at {fs} Hz")

    @classmethod
    def fir(cls, text: str) -> "Filter":
        """A FIR filter from a FIR coefficient text.

        Parameters
        ----------
        text : str
            Lines "<index> <value>" from index N-1 down to 0.

        Returns
        -------
        Filter
        """
        return cls._wrap(_core.Filter.fir(str(text)), "FIR filter")

    @classmethod
    @renamed_keywords(sampling_rate="fs")
    def adaptive(
        cls,
        *,
        taps: int,
        fs: int,
        interference_frequency: int,
        amplitude: float,
        step_size: float,
        decimation: int = 1,
    ) -> "Filter":
        """An adaptive (LMS) canceller of a periodic interference such as the power line.

        Parameters
        ----------
        taps : int
            LMS weights, 1..65536.
        fs : int
            The sampling rate in Hz.
        interference_frequency : int
            Hz, the fundamental (its first ten harmonics are modelled).
        amplitude : float
            Amplitude of the synthetic reference (in the signal's unit), not 0.
        step_size : float
            LMS step size, not 0.
        decimation : int
            1 or more; 16 selects the decimated block path, whose :meth:`filter` returns the cleaned signal
            delayed by 200 samples (the first 200 samples come back as nothing). Otherwise each sample becomes
            the canceller's estimate of the interference.
        sampling_rate : int, optional
            Deprecated name of ``fs`` (DeprecationWarning).

        Returns
        -------
        Filter

        Raises
        ------
        QuelvanError
            The library refused the arguments (code 1).
        """
        core = _core.Filter.adaptive(
            taps=_int32("taps", taps), sample_rate=_int32("fs", fs),
            interference_frequency=_int32("interference_frequency", interference_frequency),
            amplitude=float(amplitude), step_size=float(step_size), decimation=_int32("decimation", decimation),
        )
        return cls._wrap(core, f"adaptive canceller of {interference_frequency} Hz at {fs} Hz")

    def filter(self, x: "np.typing.ArrayLike") -> npt.NDArray[Any]:
        """Filters one channel; the state carries on to the next call.

        Parameters
        ----------
        x : array_like, shape (n_times,)
            The samples, in any unit (a filter holds one channel's state: filter each channel with its own).

        Returns
        -------
        numpy.ndarray, shape (n_times,)
            A new array (a decimating canceller returns its block, see :meth:`adaptive`).

        Raises
        ------
        ValueError
            ``x`` is not 1-D.
        """
        return np.asarray(self._core.filter_array(_samples(x)))

    def filter_sample(self, sample: float) -> float:
        """Filters one sample.

        Parameters
        ----------
        sample : float
            The next sample.

        Returns
        -------
        float
        """
        return float(self._core.filter_sample(float(sample)))

    @property
    def id(self) -> int:
        """int : The filter's ID, drawn at random from 1000..9999 (two filters may share one)."""
        return int(self._core.id())

    def reset(self) -> None:
        """Zeroes the state (IIR sections, FIR delay line, the canceller's reference delay line)."""
        self._core.reset()

    def set_coefficients(self, text: str) -> None:
        """Replaces an IIR filter's sections with those of a coefficient text, with fresh state.

        Parameters
        ----------
        text : str
            "K = <gain>" then "Term <n>:" blocks of numerator and denominator lines.
        """
        self._core.set_params(str(text))

    def coefficient_text(self) -> str:
        """The coefficients in use as a coefficient text: an IIR filter's ("K = ...", then "Term n:" blocks) for
        :class:`Filter`, a FIR filter's ("<index> <value>" lines) for :meth:`Filter.fir`. Numbers are written
        in their shortest exact form, so the filter read back from the text gives bit-identical output.

        Returns
        -------
        str

        Raises
        ------
        QuelvanError
            For an adaptive canceller and a FIR filter whose coefficients were cleared.
        """
        return str(self._core.coefficient_text())

    def clear_coefficients(self) -> None:
        """Drops the coefficients: an IIR filter then only scales by its gain; FIR and adaptive ones return 0."""
        self._core.clear_params()

    def freeze_weights(self, freeze: bool = True) -> None:
        """Stops or resumes an adaptive canceller's adaptation (other filters: nothing).

        Parameters
        ----------
        freeze : bool
            True: stop adapting; False: resume.
        """
        self._core.freeze_weights(bool(freeze))


    def __repr__(self) -> str:
        return f"<quelvan.Filter {self.description}{', closed' if self.closed else ''}>"


class FilterList(Handle):
    """Filters applied in sequence (TFilterList). The list holds copies of the filters added to it, rebuilt
    from their creation text or record with fresh state; the caller's filters stay its own."""

    def __init__(self, filters: Iterable[Filter] = ()) -> None:
        self._core = _core.FilterList()
        for item in filters:
            self.add(item)

    def add(self, filter: Filter) -> None:
        """Appends a copy of the filter (same ID, fresh state, creation coefficients).

        Parameters
        ----------
        filter : Filter
        """
        self._core.add(filter._core)

    def __contains__(self, filter: object) -> bool:
        """True when a filter of the list has the filter's ID."""
        return isinstance(filter, Filter) and self._core.contains(filter._core)

    def remove(self, filter: Filter) -> None:
        """Removes the last filter of the list with the filter's ID (none: nothing).

        Parameters
        ----------
        filter : Filter
        """
        self._core.remove(filter._core)

    def clear(self) -> None:
        """Removes every filter."""
        self._core.clear()

    def reset(self) -> None:
        """Zeroes the state of every filter of the list."""
        self._core.reset()

    def freeze_weights(self, freeze: bool = True) -> None:
        """Stops or resumes the adaptation of every adaptive canceller of the list.

        Parameters
        ----------
        freeze : bool
            True: stop adapting; False: resume.
        """
        self._core.freeze_weights(bool(freeze))

    def filter(self, x: "np.typing.ArrayLike") -> npt.NDArray[Any]:
        """Runs one channel through every filter in order; the state carries on.

        Parameters
        ----------
        x : array_like, shape (n_times,)
            The samples, in any unit.

        Returns
        -------
        numpy.ndarray, shape (n_times,)
            A new array (a decimating canceller's shorter block is not reported by the library here).

        Raises
        ------
        ValueError
            ``x`` is not 1-D.
        """
        return np.asarray(self._core.filter_array(_samples(x)))

    def filter_sample(self, sample: float) -> float:
        """Runs one sample through every filter in order.

        Parameters
        ----------
        sample : float

        Returns
        -------
        float
        """
        return float(self._core.filter_sample(float(sample)))

