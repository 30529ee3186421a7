"""The filter library: quelvan.Filter, quelvan.FilterList and the preinstalled bank (quelvan.bank)."""
from __future__ import annotations

import enum
import os
from typing import Any, Iterable, List, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _core
from ._handle import Handle
from .engine import _int32

__all__ = ["Filter", "FilterList", "FilterType", "BankEntry", "bank"]


class FilterType(enum.IntEnum):
    """The library's filter types (FilterType)."""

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
            raise ValueError(f"unknown filter type {kind!r}: highpass, lowpass, bandstop or bandpass") from None
    number = _int32("type", kind)
    if not 0 <= number <= 255:
        raise ValueError(f"filter type {number} does not fit the library's one-byte field")
    return number


class BankEntry(NamedTuple):
    """One filter of the preinstalled bank."""

    type: FilterType  #: high-pass, low-pass, band-stop or band-pass
    sampling_rate: int  #: Hz
    frequency: float  #: Hz: the cut-off, or the centre of a band filter


def bank() -> List[BankEntry]:
    """The preinstalled bank's filters (156 Butterworth designs, in the library's order); each can be made with
    ``Filter.from_bank(entry.type, entry.frequency, entry.sampling_rate)``."""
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
        """An IIR filter from a file holding a coefficient text."""
        return cls._wrap(_core.Filter.from_file(os.fspath(path)), f"IIR filter from {os.fspath(path)}")

    @classmethod
    def from_bank(cls, type: FilterTypeLike, frequency: float, sampling_rate: int) -> "Filter":
        """A filter of the preinstalled bank (see :func:`bank`), by type, frequency (Hz) and rate (Hz)."""
        kind = _filter_type(type)
        core = _core.Filter.by_param(type=kind, sample_rate=_int32("sampling_rate", sampling_rate),
                                     frequency=float(frequency))
        return cls._wrap(core, f"bank filter type {kind}, {frequency} Hz at {sampling_rate} Hz")

    @classmethod
    def butterworth(
        cls, type: FilterTypeLike, order: int, sampling_rate: float, low_hz: float, high_hz: Optional[float] = None
    ) -> "Filter":
        """A digital Butterworth filter designed at run time (bilinear transform with pre-warping).

        Args:
            type: high-pass, low-pass (one edge: ``low_hz``), band-stop or band-pass (edges ``low_hz``,
                ``high_hz``).
            order: 1..8 (per edge for band filters).
            sampling_rate: Hz, above 0.
            low_hz, high_hz: the -3 dB edges in Hz. 0 Hz, the edges and sampling_rate / 2 lie at least
                1e-6 x sampling_rate apart (nearer, rounding would take over the output).
        """
        kind = _filter_type(type)
        core = _core.Filter.butterworth(type=kind, order=_int32("order", order), sample_rate=float(sampling_rate),
                                        low_hz=float(low_hz), high_hz=float(0.0 if high_hz is None else high_hz))
        edges = f"{low_hz} Hz" if high_hz is None else f"{low_hz}-{high_hz} Hz"
        return cls._wrap(core, f"Butterworth type {kind}, order {order}, {edges} at {sampling_rate} Hz")

    @classmethod
    def fir(cls, text: str) -> "Filter":
        """A FIR filter from a FIR coefficient text: lines "<index> <value>" from index N-1 down to 0."""
        return cls._wrap(_core.Filter.fir(str(text)), "FIR filter")

    @classmethod
    def adaptive(
        cls,
        *,
        taps: int,
        sampling_rate: int,
        interference_frequency: int,
        amplitude: float,
        step_size: float,
        decimation: int = 1,
    ) -> "Filter":
        """An adaptive (LMS) canceller of a periodic interference such as the power line.

        Args:
            taps: LMS weights, 1..65536.
            sampling_rate: Hz.
            interference_frequency: Hz, the fundamental (its first ten harmonics are modelled).
            amplitude: amplitude of the synthetic reference, not 0.
            step_size: LMS step size, not 0.
            decimation: 1 or more; 16 selects the decimated block path, whose :meth:`filter` returns the cleaned
                signal delayed by 200 samples (the first 200 samples come back as nothing). Otherwise each sample
                becomes the canceller's estimate of the interference.
        """
        core = _core.Filter.adaptive(
            taps=_int32("taps", taps), sample_rate=_int32("sampling_rate", sampling_rate),
            interference_frequency=_int32("interference_frequency", interference_frequency),
            amplitude=float(amplitude), step_size=float(step_size), decimation=_int32("decimation", decimation),
        )
        return cls._wrap(core, f"adaptive canceller of {interference_frequency} Hz at {sampling_rate} Hz")

    def filter(self, x: "np.typing.ArrayLike") -> npt.NDArray[Any]:
        """Filters a 1-D array (any unit) and returns a new array; the state carries on to the next call."""
        return np.asarray(self._core.filter_array(_samples(x)))

    def filter_sample(self, sample: float) -> float:
        """Filters one sample."""
        return float(self._core.filter_sample(float(sample)))

    @property
    def id(self) -> int:
        """The filter's ID, drawn at random from 1000..9999 (two filters may share one)."""
        return int(self._core.id())

    def reset(self) -> None:
        """Zeroes the state (IIR sections, FIR delay line, the canceller's reference delay line)."""
        self._core.reset()

    def set_coefficients(self, text: str) -> None:
        """IIR filters: replaces the sections with those of a coefficient text, with fresh state."""
        self._core.set_params(str(text))

    def coefficient_text(self) -> str:
        """The coefficients in use as a coefficient text: an IIR filter's ("K = ...", then "Term n:" blocks) for
        :class:`Filter`, a FIR filter's ("<index> <value>" lines) for :meth:`Filter.fir`. Numbers are written
        in their shortest exact form, so the filter read back from the text gives bit-identical output.

        Raises:
            QuelvanError: for an adaptive canceller and a FIR filter whose coefficients were cleared.
        """
        return str(self._core.coefficient_text())

    def clear_coefficients(self) -> None:
        """Drops the coefficients: an IIR filter then only scales by its gain; FIR and adaptive ones return 0."""
        self._core.clear_params()

    def freeze_weights(self, freeze: bool = True) -> None:
        """Adaptive cancellers: stop (True) or resume (False) adapting; other filters: nothing."""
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
        """Appends a copy of the filter (same ID, fresh state, creation coefficients)."""
        self._core.add(filter._core)

    def __contains__(self, filter: object) -> bool:
        """True when a filter of the list has the filter's ID."""
        return isinstance(filter, Filter) and self._core.contains(filter._core)

    def remove(self, filter: Filter) -> None:
        """Removes the last filter of the list with the filter's ID (none: nothing)."""
        self._core.remove(filter._core)

    def clear(self) -> None:
        """Removes every filter."""
        self._core.clear()

    def reset(self) -> None:
        """Zeroes the state of every filter of the list."""
        self._core.reset()

    def freeze_weights(self, freeze: bool = True) -> None:
        """Stops (True) or resumes (False) the adaptation of every adaptive canceller of the list."""
        self._core.freeze_weights(bool(freeze))

    def filter(self, x: "np.typing.ArrayLike") -> npt.NDArray[Any]:
        """Runs a 1-D array through every filter in order; returns a new array of the same length (a decimating
        canceller's shorter block is not reported by the library here). The state carries on."""
        return np.asarray(self._core.filter_array(_samples(x)))

    def filter_sample(self, sample: float) -> float:
        """Runs one sample through every filter in order."""
        return float(self._core.filter_sample(float(sample)))

