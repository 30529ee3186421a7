"""The engine's settings in one table: each keyword of :class:`quelvan.Engine` with its description, units and
default, and its allowed range as the library states it (``QuelvanGetSettingBounds``), as numpydoc entries.

The ``Engine`` docstring (:func:`fill_doc`), the command's options (``quelvan.cli.options``) and docs/settings.md
(``tools/generate_settings_doc.py``) are made from :data:`PARAMETERS`; nothing here restates a range.
"""
from __future__ import annotations

import functools
import re
import textwrap
from typing import Callable, Dict, NamedTuple, Optional, Tuple, TypeVar

from . import _core

__all__ = ["Bounds", "BoundsRow", "Parameter", "PARAMETERS", "setting_bounds", "parameter_for_field", "docdict", "fill_doc"]

_INT32 = (-(2**31), 2**31 - 1)
#: Bounds.kind: the field's type in the library's records.
INTEGER, BOOLEAN, REAL = 0, 1, 2


#: One row of the library's table as quelvan._core gives it: (record, field, rule, lowest, highest, kind).
BoundsRow = Tuple[str, str, str, float, float, int]


class Bounds(NamedTuple):
    """One row of the library's table of settings (``SettingBounds``)."""

    record: str  #: the C record ("MathLibSetting", ...) or setter
    field: str  #: the C field or argument
    rule: str  #: the whole rule in the library's words
    lowest: float  #: the smallest value accepted on its own
    highest: float  #: the largest value accepted on its own
    kind: int  #: INTEGER, BOOLEAN or REAL


@functools.lru_cache(maxsize=None)
def setting_bounds() -> Dict[Tuple[str, str], Bounds]:
    """The library's table of settings (QuelvanGetSettingBounds), by (record, field)."""
    return {(row[0], row[1]): Bounds(*row) for row in _core.setting_bounds()}


def _number(value: float) -> str:
    return str(int(value)) if float(value).is_integer() else f"{value:g}"


def format_range(bounds: Bounds, units: str = "") -> str:
    """The range of a row in words: "50..120 µV", "600000 or more", "any 32-bit integer", "True or False"."""
    if bounds.kind == BOOLEAN:
        return "True or False"
    lowest, highest = bounds.lowest, bounds.highest
    if (lowest, highest) == _INT32:
        return "any 32-bit integer"
    text = f"{_number(lowest)} or more" if highest == _INT32[1] else f"{_number(lowest)}..{_number(highest)}"
    return f"{text} {units}".rstrip() if units not in ("", "%") else text + units


class Parameter(NamedTuple):
    """One setting of the engine: an :class:`quelvan.Engine` keyword."""

    keyword: str  #: the Engine keyword (the command's option is ``--`` and the keyword with dashes)
    type: str  #: its type, in numpydoc's words
    description: str  #: what it sets, with its units
    default: str  #: its default, in words (quelvan.engine_defaults gives the values for a rate)
    units: str = ""  #: units of the keyword's value, shown after its range
    field: Optional[Tuple[str, str]] = None  #: the library's (record, field) holding the keyword's value
    via: Optional[str] = None  #: show the library's rule, after this text on how the keyword becomes the field
    c_name: str = ""  #: the C field(s) or export it sets, for the documents
    option: bool = True  #: a command option of ``quelvan analyze``, ``stream`` and ``batch``
    metavar: str = "N"  #: the option's value in the help

    @property
    def bounds(self) -> Optional[Bounds]:
        """The library's row for the keyword's field (None for the setters applied at creation)."""
        return None if self.field is None else setting_bounds()[self.field]

    @property
    def allowed(self) -> str:
        """The allowed values in words, from the library's table."""
        bounds = self.bounds
        if bounds is None:
            return "True or False" if self.type == "bool" else ""
        if self.via is not None:
            return f"{self.via}: {bounds.rule}" if self.via else bounds.rule
        return format_range(bounds, self.units)

    @property
    def option_name(self) -> str:
        return "--" + self.keyword.replace("_", "-")


_MATH = "MathLibSetting"
_DETECT = "ArtifactDetectSetting"
_AVERAGING = "MentalAndSpectralSetting"

#: Every setting of the engine, in the order of the C records.
PARAMETERS: Tuple[Parameter, ...] = (
    Parameter("fs", "int", "the sampling rate of the pushed signal, in Hz", "required",
              "Hz", (_MATH, "samplingRate"), via="", option=False),
    Parameter("bipolar", "bool",
              "True: two sides (left, right), pushed as an array of shape (2, n_times); False: channel_count "
              "channels, pushed as (channel_count, n_times)", "True", field=(_MATH, "bipolarMode"), option=False),
    Parameter("channel_count", "int", "channels of a multi-channel engine (checked in both modes)", "2",
              field=(_MATH, "channelCount"), option=False),
    Parameter("analysis_channel", "int", "the channel analysed first (multi-channel mode)", "0",
              field=(_MATH, "analysisChannel"), via="", option=False),
    Parameter("windows_per_second", "int",
              "windows handled per second of signal: a new window every fs // windows_per_second "
              "samples", "the largest of 25 down to 5 that divides the sampling rate (25 when none does)",
              "per second", (_MATH, "processWinFreq")),
    Parameter("window_seconds", "float", "length of each analysed window in seconds (rounded to whole samples)",
              "2 (1 where the library has no FFT length for 2 s)", "s", (_MATH, "fftWindow"),
              via="as round(window_seconds x fs) samples", metavar="S"),
    Parameter("skip_seconds", "int", "seconds of signal at the start whose windows give empty rows", "4", "s",
              (_MATH, "skipSeconds"), metavar="S"),
    Parameter("amplitude_threshold", "int",
              "microvolts: a sample whose magnitude is above it is a bad sample (the engine's own spectrum also "
              "blanks samples at or above it)", "100", "µV", (_DETECT, "amplitudeThreshold"), metavar="UV"),
    Parameter("bad_samples_percent", "int",
              "percent: more bad samples than this share of a window make an amplitude artifact", "50", "%",
              (_DETECT, "badSamplesPercent"), metavar="P"),
    Parameter("band_power_threshold", "int",
              "beta power in µV²: the detectors' beta power (14..25 Hz) above it, or below 100, is a spectral artifact, unless "
              "detect_by_total_power", "800000", "µV²", (_DETECT, "bandPowerThreshold"), metavar="X"),
    Parameter("total_power_threshold", "int or 'auto'",
              "the reference of the quality ratio (µV, a sum of amplitudes): a window's quality ratio is min(1, "
              "threshold / total power), the quality figure its mean over quality_history windows x 100; the "
              "detectors take it only with detect_by_total_power, else they keep the library's own. 'auto': "
              "1.2 x the median total power of the recording's clean-looking windows (quelvan.threshold; an "
              "Engine measures its first 20 s before it analyses)",
              "'auto' in quelvan.analyze, analyze_raw and the command; an Engine made without it: 72 x "
              "sqrt(window_seconds), rounded, 102 for 2-s windows (see quelvan.engine_defaults)", "µV",
              (_DETECT, "totalPowerThreshold"), metavar="X|auto"),
    Parameter("sequence_seconds", "int",
              "seconds: more unusable windows in a row than this many seconds of windows set the sequence flag",
              "5", "s", (_DETECT, "sequenceSeconds"), metavar="S"),
    Parameter("detect_by_total_power", "bool",
              "spectral artifacts by a quality ratio below 0.25 (a total power above 4 x total_power_threshold) "
              "instead of by beta power", "True", field=(_DETECT, "detectByTotalPower")),
    Parameter("window", "{'hamming', 'hann'}, None or ('hann', 'hamming')",
              "the window function of the spectra: 'hamming' or 'hann' for the engine's spectrum and the "
              "detectors, None for none in the engine's spectrum (the detectors use Hamming); ('hann', "
              "'hamming'): Hann for the detectors, Hamming for the spectrum, the state Engine.set_window_function "
              "reaches from either",
              "'hamming'",
              c_name="useHanning, useHamming", metavar="{hamming,hann,none}"),
    Parameter("quality_history", "int", "windows averaged into each detector's quality figure",
              "one second of windows (windows_per_second)", "windows", (_DETECT, "qualityHistoryLength")),
    Parameter("mental_average_seconds", "int",
              "seconds: the mental levels use the mean band fractions of this many seconds of windows", "1", "s",
              (_AVERAGING, "mentalAverageSeconds"), metavar="S"),
    Parameter("spectral_average_seconds", "int",
              "seconds: each row's band fractions are the mean over this many seconds of windows", "1", "s",
              (_AVERAGING, "spectralAverageSeconds"), metavar="S"),
    Parameter("internal_filters", "bool",
              "pushed samples pass the engine's filter chains (band-stops, high-pass, low-pass); off: stored as "
              "given", "True", c_name="MathLibUseInternalFilters"),
    Parameter("rate_matched_filters", "bool",
              "the internal filter chains are designed for the sampling rate; off: the fixed 250 Hz designs, whose "
              "frequencies scale with the rate", "True", c_name="MathLibSetRateMatchedFilters"),
    # The setters' state (Engine.set_*), applied by the setters at creation; Engine.settings follows them.
    Parameter("mental_estimation_mode", "bool",
              "False: the instant levels are the alpha and beta shares; True: inst_beta is (1 - alpha / beta) x 100 "
              "and inst_alpha alpha / (2 theta + beta) x 100", "False", c_name="MathLibSetMentalEstimationMode",
              option=False),
    Parameter("priority_side", "{0, 1} or None",
              "bipolar: the side (0 left, 1 right) analysed whenever it is clean, the other judged only when it is "
              "not; None: no priority side", "None", c_name="MathLibSetPrioritySide", option=False),
    Parameter("skip_windows_after_artifact", "int",
              "bipolar: windows that repeat the previous row after an unusable stretch", "10", "windows",
              c_name="MathLibSetSkipWinsAfterArtifact", option=False),
    Parameter("normalization_by_band_width", "bool",
              "each band sum is divided by the band's width in Hz before the fractions are taken", "True",
              c_name="MathLibSetSpectNormalizationByBandsWidth", option=False),
    Parameter("normalization_by_weights", "bool",
              "each band sum is divided by its weight (band_weights; only while normalization_by_band_width is "
              "off)", "False", c_name="MathLibSetSpectNormalizationByCoeffs", option=False),
    Parameter("band_weights", "sequence of 5 float",
              "the weights of delta .. gamma for normalization_by_weights: 0 or at least 1e-12, finite",
              "(1, 1, 1, 1, 1)", c_name="MathLibSetWeightsForSpectra", option=False),
    Parameter("squared_spectrum", "bool", "True: band sums of power (µV²); False: of amplitudes (µV)", "True",
              c_name="MathLibSetSquaredSpectrum", option=False),
    Parameter("band_mask", "dict or None",
              "{'on': bool, 'delta': bool, ..., 'gamma': bool} as Engine.set_band_mask takes them (bands left out "
              "are kept): with on, each row's band fractions are taken over the kept bands only; keeping delta "
              "uses a 1.32 Hz high-pass instead of 6.63 Hz, keeping gamma a 50 Hz low-pass instead of 30 Hz",
              "None (no mask; the 6.63 Hz high-pass and 30 Hz low-pass)", c_name="MathLibSetZeroSpectWaves",
              option=False),
)

_BY_FIELD = {parameter.field: parameter for parameter in PARAMETERS if parameter.field is not None}


def parameter_for_field(record: str, field: str) -> Optional[Parameter]:
    """The Engine keyword whose value the library's (record, field) holds; None for window's two flags."""
    return _BY_FIELD.get((record, field))


def _numpydoc(parameter: Parameter) -> str:
    parts = [parameter.description[0].upper() + parameter.description[1:] + "."]
    if parameter.allowed:
        parts.append(f"Allowed: {parameter.allowed}.")
    parts.append(f"Default: {parameter.default}.")
    body = textwrap.fill(" ".join(parts), width=108, initial_indent="    ", subsequent_indent="    ")
    return f"{parameter.keyword} : {parameter.type}\n{body}"


#: Numpydoc entries by name, for :func:`fill_doc`: each keyword, and ``engine_parameters`` all of them.
docdict: Dict[str, str] = {parameter.keyword: _numpydoc(parameter) for parameter in PARAMETERS}
docdict["engine_parameters"] = "\n".join(docdict[parameter.keyword] for parameter in PARAMETERS)

_F = TypeVar("_F", bound=Callable[..., object])
_FIELD = re.compile(r"^( *)%\((\w+)\)s$", re.MULTILINE)


def fill_doc(thing: _F) -> _F:
    """Replaces each line ``%(name)s`` of the docstring by docdict[name], indented as that line (MNE's
    fill_doc)."""
    doc = thing.__doc__
    if doc:
        thing.__doc__ = _FIELD.sub(lambda m: textwrap.indent(docdict[m.group(2)], m.group(1)), doc)
    return thing
