"""Channels of an MNE recording as MNE's ``picks`` name them, with the command's name matching.

One rule for every function that takes a Raw (:func:`quelvan.analyze_raw`, :func:`quelvan.annotate`,
:func:`quelvan.bandpower`, :func:`quelvan.psd`) and for the command: names match as
:func:`quelvan.io.match_channel` matches them (exactly, else ignoring case and trailing dots: ``"O1"`` finds
PhysioNet's ``"O1.."``).
"""
from __future__ import annotations

import functools
import operator
from typing import Any, FrozenSet, List, Sequence, Union

import numpy as np

__all__ = ["pick_channels"]


@functools.lru_cache(maxsize=None)
def _channel_types() -> FrozenSet[str]:
    """The channel types MNE's picks take ("eeg", "eog", "data", ...)."""
    try:
        from mne._fiff.pick import get_channel_type_constants  # MNE 1.6 and later
    except ImportError:  # pragma: no cover - older MNE
        from mne.io.pick import get_channel_type_constants
    return frozenset(get_channel_type_constants(include_defaults=True)) | {
        "data", "all", "data_or_ica", "meg", "fnirs"}


def _mne_picks(raw: Any, picks: Any, exclude: Union[str, Sequence[str]]) -> List[int]:
    try:
        from mne._fiff.pick import _picks_to_idx  # MNE 1.6 and later
    except ImportError:  # pragma: no cover - older MNE
        from mne.io.pick import _picks_to_idx
    return [int(i) for i in _picks_to_idx(raw.info, picks, none="data", exclude=exclude)]


def pick_channels(raw: Any, picks: Any = None, exclude: Union[str, Sequence[str]] = "bads") -> List[int]:
    """The indices of the channels ``picks`` names, in the order given.

    Parameters
    ----------
    raw : mne.io.BaseRaw or mne.Info
        The recording (anything with ``info`` and ``ch_names``).
    picks : str, int, list of str or int, slice, optional
        Channel names (matched by :func:`quelvan.io.match_channel`), integer indices, channel types such as
        ``"eeg"`` (every channel of the type but those of ``exclude``), or a slice; None: the data channels
        but those of ``exclude``, as MNE's ``picks=None``.
    exclude : "bads" or list of str
        Channels left out of channel types and of None (default ``info["bads"]``). Channels named or indexed
        are kept, as in MNE.

    Returns
    -------
    list of int
        Channel indices.

    Raises
    ------
    ValueError
        A name that matches no channel (or several), an index out of range, a channel named twice, or picks
        that select no channel.
    TypeError
        A pick that is neither a name nor an integer.
    """
    from .io import match_channel

    names = list(raw.ch_names)
    if picks is None or isinstance(picks, slice):
        return _mne_picks(raw, picks, exclude)
    items = [picks] if isinstance(picks, (str, int, np.integer)) else list(picks)
    chosen: List[int] = []
    for item in items:
        if isinstance(item, str):
            if item in names:
                chosen.append(names.index(item))
            elif item in _channel_types():
                chosen.extend(_mne_picks(raw, item, exclude))
            else:
                chosen.append(names.index(match_channel(item, names)))
        elif isinstance(item, bool):
            raise TypeError(f"picks takes channel names, indices or types, not {item!r}")
        else:
            try:
                index = operator.index(item)
            except TypeError:
                raise TypeError(f"picks takes channel names, indices or types, not {item!r}") from None
            if not 0 <= index < len(names):
                raise ValueError(f"channel index {index} is out of range: the recording has {len(names)} "
                                 "channels")
            chosen.append(index)
    if not chosen:
        raise ValueError(f"picks={picks!r} selects no channel of the recording")
    if len(set(chosen)) != len(chosen):
        raise ValueError(f"picks={picks!r} selects a channel twice")
    return chosen
