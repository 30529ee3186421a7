"""Band power of samples as they arrive: :class:`BandPower`, the streaming form of :func:`quelvan.bandpower`."""
from __future__ import annotations

from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from .bandpower import DEFAULT_BANDS, _analyser, _named, _whole_rate, _window
from .engine import time_first
from .errors import QuelvanError

__all__ = ["BandPower"]


class BandPower:
    """The library's band-power analyser fed packet by packet.

    Every window of every channel gets the absolute power of each band, the total power and the artifact
    detector's verdict, as :func:`quelvan.bandpower` gives them; the rows do not depend on how the samples are
    split into pushes, so pushing a recording packet by packet gives the same rows as
    ``quelvan.bandpower(samples, fs, ...)`` on the whole of it.

    Parameters
    ----------
    fs : float
        The sampling rate in Hz, a whole number from 1 to 100000.
    ch_names : int or sequence of str
        The number of channels, or their names (the ``channel`` column; numbers as text for a count).
    bands, window_seconds, step_seconds, relative, total, window, segment_seconds
        As for :func:`quelvan.bandpower` (bands in Hz, lengths in seconds).

    Raises
    ------
    ValueError
        For a setting the analyser refuses, naming it (see :func:`quelvan.bandpower`).

    Examples
    --------
    >>> with quelvan.BandPower(250, ["O1", "O2"], relative=True) as analyser:   # doctest: +SKIP
    ...     for packet in packets:                                              # (2, n) volts
    ...         rows = analyser.push(packet)
    """

    def __init__(
        self,
        fs: float,
        ch_names: "int | Sequence[str]",
        *,
        bands: Optional[Mapping[str, Tuple[float, float]]] = None,
        window_seconds: float = 2.0,
        step_seconds: Optional[float] = None,
        relative: bool = False,
        total: Tuple[float, float] = (1.0, 45.0),
        window: str = "hann",
        segment_seconds: Optional[float] = 1.0,
    ) -> None:
        self._rate = _whole_rate(float(fs))
        names: List[str] = ([str(i) for i in range(ch_names)] if isinstance(ch_names, int)
                            else [str(name) for name in ch_names])
        if not names:
            raise ValueError("give at least one channel")
        self._names = names
        self._bands: Dict[str, Tuple[float, float]] = dict(DEFAULT_BANDS if bands is None else bands)
        self._window_samples, self._step_samples = _window(self._rate, window_seconds, step_seconds)
        self._relative = bool(relative)
        self._pushed = 0
        try:
            self._analyser = _analyser(self._rate, len(names), self._window_samples, self._step_samples,
                                       self._bands, total, window, segment_seconds, False)
        except QuelvanError as error:
            if error.code != 1:
                raise
            raise ValueError(_named(error.message, list(self._bands))) from None

    @property
    def fs(self) -> int:
        """int : The sampling rate in Hz."""
        return self._rate

    @property
    def ch_names(self) -> List[str]:
        """list of str : The channels' names."""
        return list(self._names)

    @property
    def pushed(self) -> int:
        """int : Samples pushed per channel so far."""
        return self._pushed

    def push(self, samples: Any, *, axis: int = -1) -> pd.DataFrame:
        """Pushes samples and returns the rows of the windows they completed.

        Parameters
        ----------
        samples : array_like, shape (n_channels, n_times)
            The next samples of every channel, in volts; a 1-D array is one channel.
        axis : int
            The axis of time (default -1, as scipy.signal); ``axis=0`` takes (n_times, n_channels).

        Returns
        -------
        pandas.DataFrame
            One row per completed window and channel, as :func:`quelvan.bandpower` gives them: ``time`` (s, the
            window's centre from the first pushed sample), ``channel``, one column per band (V², or fractions of
            the total with ``relative``), ``total`` (V²), ``artifacted`` and ``quality`` (0..100); and
            ``end_sample``, the number of samples pushed up to the window's end.

        Raises
        ------
        ValueError
            For samples of the wrong shape or not finite; after :meth:`close`.
        """
        array = np.ascontiguousarray(time_first(samples, axis, len(self._names)).T)
        try:
            result: Dict[str, Any] = self._analyser.push(array)
        except QuelvanError as error:
            if error.code != 1:
                raise
            raise ValueError(error.message) from None
        self._pushed += array.shape[1]
        end = np.asarray(result["end_sample"], dtype=np.int64)
        frame = pd.DataFrame({
            "time": (end - self._window_samples / 2.0) / self._rate,
            "channel": [self._names[c] for c in result["channel"]],
        })
        values = result["relative"] if self._relative else result["absolute"]
        for index, name in enumerate(self._bands):
            frame[name] = values[:, index] if len(end) else np.empty(0)
        frame["total"] = result["total"]
        frame["artifacted"] = np.asarray(result["artifacted"]).astype(bool)
        frame["quality"] = result["quality"]
        frame["end_sample"] = end
        return frame

    def close(self) -> None:
        """Frees the analyser; later pushes raise ValueError (twice is harmless)."""
        self._analyser.close()

    def __enter__(self) -> "BandPower":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return (f"<BandPower {self._rate} Hz, {len(self._names)} channels, bands {list(self._bands)}, "
                f"{self._window_samples}-sample windows every {self._step_samples}>")
