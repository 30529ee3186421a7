"""Quelvan for Python: the EEG library's mental-state engine, artifact detector and filters on numpy arrays.

Samples are in volts (as MNE gives them), channels by name, frequencies in Hz, amplitude thresholds in
microvolts. Everything goes through the library's C interface (libQuelvan-x64.so, shipped inside this package),
so results are the same as a C host's.

    import quelvan
    table = quelvan.analyze(samples, 250)            # samples: (n, 2) volts, left and right
    table[["time", "alpha", "beta"]]

Main names: :class:`Engine` (streaming), :func:`analyze` / :func:`analyze_raw` (whole recordings to a
DataFrame), :func:`engine_defaults`, :class:`Detector`, :class:`Filter`, :class:`FilterList`, :func:`bank`,
:func:`bandpower` / :func:`psd` (band power and spectra of every window and channel), :class:`BandPower`
(band power of samples as they arrive), :class:`QuelvanError`, :class:`SettingError`.
"""
from __future__ import annotations

from . import _core
from ._defaults import engine_defaults
from .bandpower import DEFAULT_BANDS, bandpower, psd
from .bandpower_stream import BandPower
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
from .annotate import annotate
from .detector import ARTIFACT_EVENT_DTYPE, ArtifactEvent, Detector, Judgement
from .errors import QuelvanError, SettingError
from .filters import BankEntry, Filter, FilterList, FilterType, bank

#: The version of the loaded C library (QuelvanGetVersion), "major.minor.patch".
__version__: str = "{}.{}.{}".format(*_core.version())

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
