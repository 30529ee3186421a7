"""Quelvan for Python: the EEG library's mental-state engine, artifact detector, band power and filters on
numpy arrays and MNE recordings.

Conventions, as scipy.signal and MNE: the sampling rate is ``fs`` (Hz; from an MNE recording,
``raw.info["sfreq"]``); arrays are (n_channels, n_times) with time on the last axis (``axis=0`` takes
(n_times, n_channels), a 1-D array is one channel); samples are volts; channels of a Raw are MNE ``picks``
(names, indices, types, ``exclude="bads"``), names matched as the command matches them (``"O1"`` finds
``"O1.."``); frequencies in Hz, amplitude thresholds in µV. Everything goes through the library's C interface
(libQuelvan-x64.so, shipped inside this package), so results are the same as a C host's.

Main names: :class:`Engine` (streaming), :func:`analyze` / :func:`analyze_raw` (whole recordings to a
DataFrame), :func:`engine_defaults`, :func:`annotate`, :class:`Detector`, :class:`Filter`, :class:`FilterList`,
:func:`bank`, :func:`bandpower` / :func:`psd` (band power and spectra of every window and channel),
:class:`BandPower` (band power of samples as they arrive), :class:`QuelvanError`, :class:`SettingError`.

Examples
--------
>>> import numpy as np, quelvan
>>> samples = 20e-6 * np.random.default_rng(0).standard_normal((2, 2500))   # (n_channels, n_times) volts
>>> table = quelvan.analyze(samples, fs=250)                                 # one row per window
>>> table[["time", "alpha", "beta"]].shape
(200, 3)
"""
from __future__ import annotations

import importlib
import sys
import types
from typing import TYPE_CHECKING, Any

if TYPE_CHECKING:
    from ._defaults import engine_defaults
    from .annotate import annotate
    from .bandpower import DEFAULT_BANDS, bandpower, psd
    from .bandpower_stream import BandPower
    from .detector import ARTIFACT_EVENT_DTYPE, ArtifactEvent, Detector, Judgement
    from .engine import (
        CHANNEL_STATE_DTYPE,
        GAP,
        WINDOW_COLUMNS,
        WINDOW_DTYPE,
        ArtifactFlags,
        Calibration,
        Engine,
        MentalLevels,
        Quality,
        analyze,
        analyze_raw,
    )
    from .errors import QuelvanError, SettingError
    from .filters import BankEntry, Filter, FilterList, FilterType, bank

    #: The version of the loaded C library (QuelvanGetVersion), "major.minor.patch".
    __version__: str

# Each public name and the module that defines it. The modules are imported when a name is first used, so
# that `import quelvan` (and the command's --help and --version) stays quick: pandas comes with the first
# analysis, MNE with the first recording file, matplotlib with the first figure.
_HOMES: dict[str, str] = {
    "engine_defaults": "._defaults",
    "annotate": ".annotate",
    **dict.fromkeys(("DEFAULT_BANDS", "bandpower", "psd"), ".bandpower"),
    "BandPower": ".bandpower_stream",
    **dict.fromkeys(("ARTIFACT_EVENT_DTYPE", "ArtifactEvent", "Detector", "Judgement"), ".detector"),
    **dict.fromkeys(("CHANNEL_STATE_DTYPE", "GAP", "WINDOW_COLUMNS", "WINDOW_DTYPE", "ArtifactFlags", "Calibration",
                     "Engine", "MentalLevels", "Quality", "analyze", "analyze_raw"), ".engine"),
    **dict.fromkeys(("QuelvanError", "SettingError"), ".errors"),
    **dict.fromkeys(("BankEntry", "Filter", "FilterList", "FilterType", "bank"), ".filters"),
}


def __getattr__(name: str) -> Any:
    if name == "__version__":
        from . import _core

        value: Any = "{}.{}.{}".format(*_core.version())
    elif name in _HOMES:
        value = getattr(importlib.import_module(_HOMES[name], __name__), name)
    else:
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    globals()[name] = value
    return value


def __dir__() -> list[str]:
    return sorted(set(globals()) | set(__all__))


class _Package(types.ModuleType):
    """The package's module type: importing a submodule does not rebind a public name of the same name
    (``quelvan.bandpower`` stays the function when the module ``quelvan.bandpower`` is first imported)."""

    def __setattr__(self, name: str, value: Any) -> None:
        if name in _HOMES and isinstance(value, types.ModuleType):
            return
        super().__setattr__(name, value)


sys.modules[__name__].__class__ = _Package


__all__ = [
    "__version__",
    "QuelvanError",
    "SettingError",
    "Engine",
    "analyze",
    "analyze_raw",
    "annotate",
    "GAP",
    "engine_defaults",
    "WINDOW_DTYPE",
    "WINDOW_COLUMNS",
    "CHANNEL_STATE_DTYPE",
    "Quality",
    "ArtifactFlags",
    "Calibration",
    "MentalLevels",
    "Detector",
    "Judgement",
    "ArtifactEvent",
    "ARTIFACT_EVENT_DTYPE",
    "Filter",
    "FilterList",
    "FilterType",
    "BankEntry",
    "bank",
    "bandpower",
    "psd",
    "BandPower",
    "DEFAULT_BANDS",
]
