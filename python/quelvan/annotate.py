"""The engine's artifact verdicts as MNE annotations: quelvan.annotate."""
from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

if TYPE_CHECKING:  # pragma: no cover
    import mne

__all__ = ["annotate", "FLAT_STEP_VOLTS", "DESCRIPTIONS"]

#: An amplitude artifact of a window whose raw samples change from one to the next by less than this (volts,
#: the median magnitude of the changes: more than half the window is flat) is a flat electrode (``BAD_flat``)
#: rather than a large amplitude (``BAD_amplitude``).
FLAT_STEP_VOLTS = 1e-7
#: The descriptions quelvan.annotate gives, by what the detector found.
DESCRIPTIONS: Dict[str, str] = {
    "BAD_amplitude": "an amplitude artifact: more than bad_samples_percent of the window's samples above "
    "amplitude_threshold (or below 3 µV) after the engine's filters",
    "BAD_flat": "an amplitude artifact of a window whose raw samples mostly change by less than FLAT_STEP_VOLTS "
    "from one to the next: the electrode is flat",
    "BAD_spectral": "a spectral artifact: the window's total power above 4 x total_power_threshold",
}


def _spans(starts: npt.NDArray[np.int64], length: int) -> List[Tuple[int, int]]:
    """The union of the windows [start, start + length) as sorted, disjoint (start, stop) spans."""
    spans: List[Tuple[int, int]] = []
    for start in np.sort(starts):
        stop = int(start) + length
        if spans and start <= spans[-1][1]:
            spans[-1] = (spans[-1][0], max(spans[-1][1], stop))
        else:
            spans.append((int(start), stop))
    return spans


def annotate(
    raw: "mne.io.BaseRaw",
    *,
    picks: Any = None,
    exclude: Union[str, Sequence[str]] = "bads",
    reject_by_annotation: bool = True,
    total_power_threshold: Union[int, str] = "auto",
    **engine_keywords: Any,
) -> "mne.Annotations":
    """The artifacts the engine's detectors find in each channel, as MNE annotations.

    Every channel is judged by its own detector of a multi-channel :class:`quelvan.Engine` (default settings,
    ``total_power_threshold="auto"`` measured on the recording). Each window a detector finds artifacted is
    annotated on its channel (``ch_names``) with ``BAD_amplitude``, ``BAD_flat`` or ``BAD_spectral``
    (:data:`DESCRIPTIONS`); overlapping windows of one channel and kind are merged into one annotation. Gaps
    (NaN samples, and with ``reject_by_annotation`` the recording's own ``bad`` annotations) are not judged:
    the stretches between them are judged as separate recordings (see :func:`quelvan.analyze`).

    Parameters
    ----------
    raw : mne.io.BaseRaw
        The recording, in volts; its rate is ``raw.info["sfreq"]`` (a whole number of Hz).
    picks : str, int, list of str or int, slice, optional
        Channels as MNE takes them: names (``"O1"`` finds ``"O1.."``, see :func:`quelvan.analyze_raw`),
        indices or types; default ``"eeg"``.
    exclude : "bads" or list of str
        Channels left out of channel types (default ``info["bads"]``).
    reject_by_annotation : bool
        Spans of annotations whose description starts with "bad" are gaps.
    total_power_threshold : int or "auto"
        "auto" (default) or a number in µV, as for :func:`quelvan.analyze`.
    **engine_keywords
        :class:`quelvan.Engine` keywords (not ``bipolar`` or ``channel_count``).

    Returns
    -------
    mne.Annotations
        On the recording's time axis (``orig_time`` its ``meas_date``, onsets in s including ``first_samp``),
        so that ``raw.set_annotations(raw.annotations + quelvan.annotate(raw))`` works.

    Raises
    ------
    ValueError
        A channel the recording lacks, a rate that is not a whole number of Hz, ``bipolar`` or
        ``channel_count`` given, or a keyword the engine refuses.

    Examples
    --------
    >>> raw.set_annotations(raw.annotations + quelvan.annotate(raw))     # doctest: +SKIP
    """
    import mne

    from ._picks import pick_channels
    from .engine import Engine, finite_parts, to_volts
    from .threshold import auto_total_power_threshold

    rate_value = float(raw.info["sfreq"])
    if not rate_value.is_integer():
        raise ValueError(f"the engine takes whole sampling rates; this recording has {rate_value} Hz")
    rate = int(rate_value)
    indices = pick_channels(raw, "eeg" if picks is None else picks, exclude)
    channels = [raw.ch_names[i] for i in indices]
    for keyword in ("bipolar", "channel_count"):
        if keyword in engine_keywords:
            raise ValueError(f"annotate judges every channel on its own: {keyword} cannot be given")
    rejected = "NaN" if reject_by_annotation else None
    data = to_volts(raw.get_data(picks=indices, reject_by_annotation=rejected, verbose="error").T,
                    option="volts (raw.apply_function(lambda x: x * 1e-6))")
    keywords: Dict[str, Any] = dict(engine_keywords, bipolar=False, channel_count=len(channels))
    parts = finite_parts(data)
    threshold: Union[int, str] = total_power_threshold
    with Engine(rate, **keywords) as probe:
        window = int(round(float(probe.settings["window_seconds"]) * rate))
    if threshold == "auto":
        threshold = auto_total_power_threshold([data[a:b] for a, b in parts], rate, window)
    found: Dict[Tuple[int, str], List[int]] = {}
    for a, b in parts:
        with Engine(rate, total_power_threshold=threshold, **keywords) as engine:
            engine._units_checked = True  # checked above
            rows, states = engine.push_with_states(data[a:b], axis=0)
        starts = rows["end_sample"].astype(np.int64) - window
        for column in range(len(channels)):
            for row in np.flatnonzero(states["artifacted"][:, column]):
                start = int(starts[row])
                if start < 0:
                    continue
                if states["artifact_type"][row, column] == 2:
                    kind = "BAD_spectral"
                elif np.median(np.abs(np.diff(data[a + start:a + start + window, column]))) < FLAT_STEP_VOLTS:
                    kind = "BAD_flat"
                else:
                    kind = "BAD_amplitude"
                found.setdefault((column, kind), []).append(a + start)
    onsets: List[float] = []
    durations: List[float] = []
    descriptions: List[str] = []
    names: List[List[str]] = []
    for (column, kind), starts_found in sorted(found.items()):
        for start, stop in _spans(np.asarray(starts_found, dtype=np.int64), window):
            onsets.append(start / rate)
            durations.append((stop - start) / rate)
            descriptions.append(kind)
            names.append([channels[column]])
    meas_date: Optional[Any] = raw.info["meas_date"]
    # With a meas_date MNE counts onsets from it (the first sample at first_samp / sfreq); without one, from
    # the first sample.
    offset = raw.first_time if meas_date is not None else 0.0
    order = np.argsort(onsets, kind="stable")
    return mne.Annotations(
        onset=[onsets[i] + offset for i in order], duration=[durations[i] for i in order],
        description=[descriptions[i] for i in order], ch_names=[names[i] for i in order], orig_time=meas_date)
