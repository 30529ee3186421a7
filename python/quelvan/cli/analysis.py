"""Analysing one recording file: the table of windows, its summary, and writing the table.

The table has one row per window the engine logged, with

- the columns of :meth:`quelvan.Engine.push` (``end_sample`` and ``time`` on the recording's axis: counted
  from its first sample, whatever ``--start``); gaps (samples that are NaN, or inside an MNE ``bad`` annotation) are
  analysed as :func:`quelvan.analyze` does: the stretches between them separately, and the windows overlapping
  a gap in state 3 (``gap``),
- ``source_channel``: the name of the channel analysed in that window (empty for empty and held windows),
- bipolar: ``left_channel`` and ``right_channel`` (the two channels' names) and ``quality_left``,
  ``quality_right``; multi-channel: ``quality_<channel>`` for each channel,

The quality columns are the engine's detectors' figures (0..100, 0 before a detector's first window) as they
stood right after the row's window was handled (:meth:`quelvan.Engine.push_with_states`; a held repeat and the
window's own row logged by one processing call share them). Everything else in the row is the engine's own
output, equal to :func:`quelvan.analyze` on the same samples.
"""
from __future__ import annotations

import contextlib
import dataclasses
import math
import pathlib
import sys
import warnings
from typing import Any, Callable, Iterator

import numpy as np
from numpy.typing import NDArray

from quelvan.cli.errors import RunError, UsageError, warn
from quelvan.io import RECORDING_SUFFIXES as _READ_SUFFIXES

__all__ = ["AnalysisOptions", "AnalysisResult", "analyze_file", "write_table", "RECORDING_SUFFIXES",
           "TABLE_SUFFIXES", "format_summary", "check_table_path",
           "make_engine", "annotate_file", "write_annotations", "check_annotations_path", "TableWriter",
           "sidecar_path", "sidecar_text", "write_sidecar", "progress_bar"]

#: The file suffixes `quelvan analyze` reads (lower case; ``.fif.gz`` is two suffixes).
RECORDING_SUFFIXES: tuple[str, ...] = _READ_SUFFIXES
#: The table formats `write_table` writes, by suffix.
TABLE_SUFFIXES: tuple[str, ...] = (".csv", ".tsv", ".parquet", ".json")
#: Seconds of recording read per chunk.
CHUNK_SECONDS = 30.0
#: The engine's bands, with their edges in Hz (each band holds its lower edge).
BAND_EDGES_HZ: dict[str, tuple[float, float]] = {
    "delta": (0.0, 4.0), "theta": (4.0, 7.0), "alpha": (7.0, 14.0), "beta": (14.0, 25.0), "gamma": (25.0, 50.0)}
BANDS = tuple(BAND_EDGES_HZ)
#: The lowest sampling rate whose spectrum reaches every band (the Nyquist rate of the highest edge), in Hz.
LOWEST_RATE_HZ = 2 * max(high for _, high in BAND_EDGES_HZ.values())


@dataclasses.dataclass(frozen=True)
class AnalysisOptions:
    """Everything that decides an analysis's result (JSON-serialisable via :meth:`to_dict`).

    Attributes
    ----------
    bipolar
        The (left, right) channel names of a bipolar engine, or None.
    channels
        The channel names of a multi-channel engine, or None. With neither, a recording of
        exactly two channels is analysed as a bipolar pair.
    analysis_channel
        Multi-channel: the channel analysed first (None: the first of ``channels``).
    sampling_rate
        Hz, for a CSV without a time column (None: from the file).
    units
        "V" or "uV" for a CSV's values (None: volts).
    start
        Seconds into the recording where the analysis starts.
    stop
        Seconds into the recording where it stops (None: the end).
    calibrate
        Seconds of analysed windows to calibrate on from the start (None: no calibration).
    resample
        Read EDF/BDF channels recorded slower than the file's fastest resampled to its rate.
    engine
        The Engine keywords given, as sorted (name, value) pairs; the others keep the engine's
        defaults for the rate.
    """

    bipolar: tuple[str, str] | None = None
    channels: tuple[str, ...] | None = None
    analysis_channel: str | None = None
    sampling_rate: float | None = None
    units: str | None = None
    start: float = 0.0
    stop: float | None = None
    calibrate: int | None = None
    engine: tuple[tuple[str, Any], ...] = ()
    resample: bool = False

    @property
    def engine_keywords(self) -> dict[str, Any]:
        """The Engine keywords given, as a dict."""
        return dict(self.engine)

    def to_dict(self) -> dict[str, Any]:
        """The options as a JSON-serialisable dict (tuples as lists, the engine keywords as a dict)."""
        return {
            "bipolar": list(self.bipolar) if self.bipolar else None,
            "channels": list(self.channels) if self.channels else None,
            "analysis_channel": self.analysis_channel,
            "sampling_rate": self.sampling_rate,
            "units": self.units,
            "start": self.start,
            "stop": self.stop,
            "calibrate": self.calibrate,
            "engine": dict(self.engine),
            "resample": self.resample,
        }


@dataclasses.dataclass
class AnalysisResult:
    """The analysis of one recording.

    Attributes
    ----------
    table
        One row per window (see the module's description for the columns), a DataFrame; None when
        the rows went to a :class:`TableWriter` as they were analysed.
    summary
        ``recording``, ``sampling_rate`` (Hz), ``mode`` ("bipolar" or "multi-channel"),
        ``channels`` (names), ``duration_s`` (seconds analysed), ``windows`` (rows), ``empty``,
        ``analysed``, ``held``, ``gap`` (rows by state), ``unusable`` (windows with every side or channel
        artifacted, flag bit 2), ``mean_delta`` .. ``mean_gamma`` (mean band fractions over the analysed
        windows, None without any), ``mean_quality`` (the mean quality, 0..100, over the non-empty
        windows and every side or channel; None without any), ``mean_quality_<side or channel>`` and
        ``calibrate_s`` (the calibration's length in seconds, None without one).
    figure
        The per-pixel envelopes the figure is drawn from (:class:`quelvan.cli.plot.Envelopes`), or
        None when none was asked for.
    channels
        The analysed channels: name, type, unit and sampling rate (Hz) of each.
    rate
        The engine's sampling rate, Hz.
    """

    table: Any
    summary: dict[str, Any]
    figure: Any = None
    channels: list[dict[str, Any]] = dataclasses.field(default_factory=list)
    rate: int = 0


def add_resample_option(parser: Any) -> None:
    """Adds ``--resample`` (dest ``resample``) to a subcommand that reads recordings."""
    parser.add_argument("--resample", action="store_true", default=False,
                        help="read EDF/BDF channels recorded slower than the file's fastest channel resampled "
                             "to its rate (else they are refused)")


def _display_name(name: str) -> str:
    return name.rstrip(".") or name


def _open(path: pathlib.Path, options: AnalysisOptions) -> Any:
    from quelvan import io

    try:
        return io.open_recording(path, fs=options.sampling_rate, units=options.units,
                                 resample=options.resample)
    except (io.ChannelNotFoundError, io.SamplingRateError, io.RecordingOptionError) as error:
        raise UsageError(str(error)) from None
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    except OSError as error:
        raise RunError(f"cannot read {path}: {error.strerror or error}") from None


def _channels(recording: Any, options: AnalysisOptions) -> tuple[list[str], bool]:
    from quelvan import io

    try:
        if options.bipolar is not None:
            return recording.pick(options.bipolar), True
        if options.channels is not None:
            return recording.pick(options.channels), False
    except io.RecordingError as error:
        raise UsageError(str(error)) from None
    names = recording.channel_names
    if len(names) == 2:
        return list(names), True
    shown = ", ".join(_display_name(n) for n in names[:8]) + (", ..." if len(names) > 8 else "")
    raise UsageError(f"{recording.path.name} has {len(names)} channels ({shown}): choose two with "
                     "--bipolar LEFT RIGHT or several with --channels A,B,...")


def _engine_rate(recording: Any) -> int:
    rate = recording.fs
    if rate != math.floor(rate):
        raise RunError(f"{recording.path.name} is sampled at {rate:g} Hz: the engine takes a whole number of "
                       "Hz (resample the recording, or give --fs for a CSV)")
    if rate < LOWEST_RATE_HZ:
        raise RunError(f"{recording.path.name} is sampled at {rate:g} Hz: {band_rate_reason()}")
    return int(rate)


def band_rate_reason() -> str:
    """Why a rate below :data:`LOWEST_RATE_HZ` gives no band fractions, for messages."""
    return (f"the engine's bands reach {LOWEST_RATE_HZ / 2:g} Hz (gamma), which takes at least "
            f"{LOWEST_RATE_HZ:g} Hz: give a recording sampled at {LOWEST_RATE_HZ:g} Hz or more")


def _check_analysed(tally: "_Tally", path: pathlib.Path, rate: int, options: AnalysisOptions,
                    seconds: float) -> None:
    """Refuses (RunError) a run in which the engine analysed no window: its results would mean nothing."""
    import quelvan

    if tally.counts["analysed"]:
        return
    skip = {**quelvan.engine_defaults(rate), **options.engine_keywords}["skip_seconds"]
    if not tally.judged:
        raise RunError(f"{path.name}: no window was analysed: the engine gives empty windows for its first "
                       f"{skip:g} s, and {seconds:g} s were read (from --start {options.start:g} s"
                       f"{'' if options.stop is None else f' to --stop {options.stop:g} s'}): analyse a "
                       "longer span")
    raise RunError(f"{path.name}: no window was analysed: all {tally.judged} windows after the first "
                   f"{skip:g} s were unusable (artifacts): check the recording's electrodes and units")


def make_engine(rate: int, keywords: dict[str, Any], calibrate: int | None, command: str) -> Any:
    """An Engine at ``rate`` Hz with ``keywords``, calibrating on the first ``calibrate`` seconds of analysed
    windows when given; settings the engine refuses raise UsageError naming ``command``'s help."""
    import quelvan

    try:
        engine = quelvan.Engine(rate, **keywords)
        if calibrate is not None:
            engine.calibrate(calibrate)
    except quelvan.SettingError as error:
        raise UsageError(f"the engine refuses these settings at {rate} Hz: {error}") from None
    except quelvan.QuelvanError as error:
        raise UsageError(f"the engine refuses these settings at {rate} Hz: {error.message} "
                         f"(see 'quelvan {command} --help' for the allowed ranges)") from None
    except (TypeError, ValueError) as error:
        raise UsageError(f"the engine refuses these settings at {rate} Hz: {error}") from None
    return engine


def _make_engine(rate: int, bipolar: bool, names: list[str], options: AnalysisOptions) -> Any:
    keywords = options.engine_keywords
    if bipolar:
        keywords["bipolar"] = True
    else:
        keywords.update(bipolar=False, channel_count=len(names))
        if options.analysis_channel is not None:
            from quelvan.io import match_channel

            keywords["analysis_channel"] = names.index(match_channel(options.analysis_channel.strip(), names))
    return make_engine(rate, keywords, options.calibrate, "analyze")


def _auto_threshold(recording: Any, names: list[str], rate: int, options: AnalysisOptions) -> int:
    """total_power_threshold "auto": measured on the whole span read (quelvan.threshold), in a first pass."""
    import quelvan
    from quelvan import io
    from quelvan.threshold import TotalPowerSurvey

    keywords = {key: value for key, value in options.engine_keywords.items() if key != "total_power_threshold"}
    probe = make_engine(rate, keywords, None, "analyze")
    with probe:
        window = int(round(float(probe.settings["window_seconds"]) * rate))
    survey = TotalPowerSurvey(rate, window, len(names))
    try:
        for chunk in recording.chunks(names, options.start, options.stop, chunk_samples=int(CHUNK_SECONDS * rate)):
            survey.add(chunk)
        return survey.threshold()
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    except quelvan.QuelvanError as error:
        raise RunError(f"the detectors refused the samples of {recording.path.name}: {error.message}") from None
    finally:
        survey.close()


def progress_bar(enabled: bool) -> Any:
    """A progress bar on standard error (tqdm), or None when ``enabled`` is false or tqdm is missing.

    Shown from the start: its description names the stage (opening, analysing, writing) and its total, set
    once the recording is open, is the seconds of EEG to analyse."""
    if not enabled:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=None, unit="s", desc="opening", file=sys.stderr, leave=False, dynamic_ncols=True)


def _check_units(chunk: np.ndarray[Any, Any], recording: Any, options: AnalysisOptions) -> None:
    """Warns (one line) when volts read from a text recording look like microvolts."""
    from quelvan.engine import IMPLAUSIBLE_VOLTS, median_spread

    if options.units is not None or recording.format == "mne":
        return
    spread = median_spread(chunk)
    if spread > IMPLAUSIBLE_VOLTS:
        warn(f"{recording.path.name}: the values vary by {spread:.3g} (median distance from each channel's median), "
             "implausible for EEG in volts: if they are microvolts, give --units uV")


class _Tally:
    """What the summary and the check of a run need from its rows, gathered chunk by chunk so that the rows
    themselves need not be kept: the counts of windows by state, the band fractions of the analysed windows
    (their means are taken over them all at the end, as over the whole table) and the sums of the judged
    windows' qualities (whole numbers: their sums, hence their means, are exact)."""

    def __init__(self, sides: int) -> None:
        self.counts = {"windows": 0, "empty": 0, "analysed": 0, "held": 0, "gap": 0, "unusable": 0}
        self.bands: dict[str, list[NDArray[Any]]] = {band: [] for band in BANDS}
        self.quality_sums = np.zeros(sides, dtype=np.int64)
        self.judged = 0

    def add(self, rows: NDArray[Any], quality: NDArray[Any]) -> None:
        state = np.asarray(rows["state"], dtype=np.int64)
        flags = np.asarray(rows["flags"], dtype=np.int64)
        analysed, judged = state == 1, (state == 1) | (state == 2)  # gaps (3) are not judged
        for name, count in (("windows", len(state)), ("empty", np.count_nonzero(state == 0)),
                            ("analysed", np.count_nonzero(analysed)), ("held", np.count_nonzero(state == 2)),
                            ("gap", np.count_nonzero(state == 3)),
                            ("unusable", np.count_nonzero(judged & ((flags & 4) != 0)))):
            self.counts[name] += int(count)
        for band in BANDS:
            self.bands[band].append(np.asarray(rows[band])[analysed])
        self.quality_sums += np.asarray(quality, dtype=np.int64)[judged].sum(axis=0)
        self.judged += int(np.count_nonzero(judged))


def analyze_file(path: pathlib.Path, options: AnalysisOptions, *, progress: bool = False,
                 sink: Callable[[Any], None] | None = None, bar: Any = None, pixels: int | None = None
                 ) -> AnalysisResult:
    """Reads (in chunks) and analyses one recording; raises RunError/UsageError with one-line messages.

    Parameters
    ----------
    path
        The recording.
    options
        The analysis's settings.
    progress
        Show a progress bar on standard error (when ``bar`` is not given).
    sink
        Called with each chunk's rows (a DataFrame with the table's columns) as the windows are
        analysed; memory then stays bounded however long the recording, and ``result.table`` is None.
        Without one, the whole table is ``result.table``. A run without an analysed window is refused
        at the end, after ``sink`` saw its rows.
    bar
        A progress bar from :func:`progress_bar` to advance (its owner closes it).
    pixels
        The figure's width in pixel columns: ``result.figure`` gathers the envelopes of that many
        columns (None: no figure).
    """
    own_bar = progress_bar(progress) if bar is None else None
    try:
        return _analyze_file(pathlib.Path(path), options, sink, bar if bar is not None else own_bar, pixels)
    finally:
        if own_bar is not None:
            own_bar.close()


def _analyze_file(path: pathlib.Path, options: AnalysisOptions, sink: Callable[[Any], None] | None, bar: Any,
                  pixels: int | None) -> AnalysisResult:
    import pandas as pd

    import quelvan
    from quelvan import io
    from quelvan.engine import GapAnalysis

    recording = _open(path, options)
    names, bipolar = _channels(recording, options)
    rate = _engine_rate(recording)
    try:
        first, last = recording.span(options.start, options.stop)
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    if last <= first:
        raise UsageError(f"{path.name} lasts {recording.duration:.6g} s: --start {options.start:g} leaves "
                         "nothing to analyse")
    threshold = options.engine_keywords.get("total_power_threshold", "auto")
    if threshold == "auto":
        if bar is not None:
            bar.set_description_str("measuring")
        threshold = _auto_threshold(recording, names, rate, options)
    measured = dataclasses.replace(
        options, engine=tuple(sorted({**options.engine_keywords, "total_power_threshold": threshold}.items())))
    _make_engine(rate, bipolar, names, measured).close()  # settings the engine refuses: a usage error

    def make() -> quelvan.Engine:
        engine: quelvan.Engine = _make_engine(rate, bipolar, names, measured)
        return engine

    analysis = GapAnalysis(make)
    seconds = (last - first) / rate
    if options.calibrate is not None and options.calibrate > seconds:
        warn(f"--calibrate {options.calibrate} is longer than the {seconds:g} s read: the calibration does "
             "not finish, and delta and the relative levels stay 0")
    display = [_display_name(n) for n in names]
    sides = ["left", "right"] if bipolar else display
    figure = None
    if pixels is not None:
        from quelvan.cli.plot import Envelopes

        figure = Envelopes(seconds, pixels, start=options.start, meas_date=_meas_date(recording))
    tally = _Tally(len(sides))
    kept: list[Any] = []

    def take(rows: NDArray[Any], quality: NDArray[Any]) -> None:
        if not len(rows):
            return
        rows["end_sample"] += first  # on the recording's axis, whatever --start
        rows["time"] = rows["end_sample"] / rate
        quality = np.asarray(quality)
        tally.add(rows, quality)
        chunk = _table_chunk(pd, rows, quality, display, sides, bipolar)
        if figure is not None:  # its times count from the span's start
            figure.add(chunk.assign(time=chunk["time"] - first / rate))
        if sink is not None:
            sink(chunk)
        else:
            kept.append(chunk)

    if bar is not None:
        bar.reset(total=round(seconds, 1))
        bar.set_description_str("analysing")
    try:
        chunks = recording.chunks(names, options.start, options.stop, chunk_samples=int(CHUNK_SECONDS * rate))
        for index, samples in enumerate(chunks):
            if index == 0:
                _check_units(samples, recording, options)
            take(*analysis.push(samples))
            if bar is not None:
                bar.update(len(samples) / rate)
        take(*analysis.finish())
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    except quelvan.QuelvanError as error:
        raise RunError(f"the engine refused the samples of {path.name}: {error.message}") from None

    _check_analysed(tally, path, rate, options, seconds)
    table = None
    if sink is None:
        table = (pd.concat(kept, ignore_index=True) if kept else
                 _table_chunk(pd, np.empty(0, dtype=quelvan.WINDOW_DTYPE), np.empty((0, len(sides)), np.int32),
                              display, sides, bipolar))
    summary = _summary(tally, sides, recording, display, bipolar, seconds)
    summary["calibrate_s"] = options.calibrate
    summary["total_power_threshold"] = threshold
    return AnalysisResult(table=table, summary=summary, figure=figure,
                          channels=_channel_details(recording, names), rate=rate)


def _mean(values: NDArray[Any]) -> float | None:
    return float(np.mean(values)) if len(values) else None


def _meas_date(recording: Any) -> Any:
    """The recording's start (a timezone-aware datetime) when its file states one, else None."""
    raw = getattr(recording, "_raw", None)
    info = getattr(raw, "info", None)
    return None if info is None else info.get("meas_date")


def _channel_details(recording: Any, names: list[str]) -> list[dict[str, Any]]:
    """The analysed channels as the sidecar lists them: name, type, unit and rate."""
    try:
        known = {info.name: info for info in recording.channel_info()}
    except Exception:  # the details are informative only
        known = {}
    details = []
    for name in names:
        info = known.get(name)
        details.append({"name": _display_name(name), "type": getattr(info, "type", "eeg"),
                        "unit": getattr(info, "unit", "V"),
                        "sampling_rate": float(getattr(info, "rate", recording.fs))})
    return details


def _table_chunk(pd: Any, rows: Any, quality: Any, display: list[str], sides: list[str], bipolar: bool) -> Any:
    """The table's rows for the engine's rows of one chunk and each detector's quality after them."""
    chunk = pd.DataFrame(rows)
    sources = np.asarray(chunk["source"], dtype=np.int64)
    names = np.asarray(display + [""], dtype=object)
    chunk["source_channel"] = names[np.where((sources >= 0) & (sources < len(display)), sources, len(display))]
    if bipolar:
        chunk["left_channel"] = display[0]
        chunk["right_channel"] = display[1]
    for index, side in enumerate(sides):
        chunk[f"quality_{side}"] = quality[:, index]
    return chunk


def _summary(tally: _Tally, sides: list[str], recording: Any, display: list[str], bipolar: bool,
             duration: float) -> dict[str, Any]:
    summary: dict[str, Any] = {
        "recording": str(recording.path),
        "sampling_rate": float(recording.fs),
        "mode": "bipolar" if bipolar else "multi-channel",
        "channels": display,
        "duration_s": float(duration),
        **tally.counts,
    }
    for band in BANDS:
        summary[f"mean_{band}"] = _mean(np.concatenate(tally.bands[band]) if tally.bands[band] else np.empty(0))
    count = tally.judged
    summary["mean_quality"] = (float(tally.quality_sums.sum()) / (count * len(sides))) if count else None
    for index, side in enumerate(sides):
        summary[f"mean_quality_{side}"] = float(tally.quality_sums[index]) / count if count else None
    return summary


def _number(value: float | None, digits: int) -> str:
    return "n/a" if value is None else f"{value:.{digits}f}"


def format_summary(summary: dict[str, Any]) -> str:
    """The summary as a few lines of text (what `quelvan analyze` prints)."""
    channels = ", ".join(summary["channels"])
    lines = [
        f"{pathlib.Path(summary['recording']).name}: {channels} ({summary['mode']}), "
        f"{summary['sampling_rate']:g} Hz, {summary['duration_s']:.1f} s analysed",
        f"windows: {summary['windows']} (analysed {summary['analysed']}, held {summary['held']}, "
        f"empty {summary['empty']}" + (f", gap {summary['gap']}" if summary.get("gap") else "")
        + f"); unusable: {summary['unusable']}",
        "mean band fractions of the analysed windows: " + ", ".join(
            f"{band} {_number(summary[f'mean_{band}'], 3)}" for band in BANDS)
        + (" (delta is 0 until a calibration: --calibrate SECONDS)" if summary.get("calibrate_s") is None else ""),
    ]
    sides = [key[len("mean_quality_"):] for key in summary if key.startswith("mean_quality_")]
    per_side = ", ".join(f"{side} {_number(summary[f'mean_quality_{side}'], 1)}" for side in sides)
    lines.append(f"mean quality (0..100): {_number(summary['mean_quality'], 1)} ({per_side})")
    return "\n".join(lines)


#: The annotation files `--annotations` writes, by the end of their name (MNE's formats).
ANNOTATION_ENDINGS: tuple[str, ...] = (".csv", ".txt", "-annot.fif", "_annot.fif")


def check_annotations_path(path: pathlib.Path) -> None:
    """Refuses (UsageError) an annotation file name MNE cannot write."""
    if not str(path).lower().endswith(ANNOTATION_ENDINGS):
        raise UsageError(f"--annotations {path}: give a name ending in {', '.join(ANNOTATION_ENDINGS)}")


def annotate_file(path: pathlib.Path, options: AnalysisOptions, threshold: Any) -> Any:
    """The artifacts of each analysed channel as mne.Annotations (quelvan.annotate on the span read), on the
    recording's axis (its first_samp and meas_date when MNE reads it)."""
    import mne

    import quelvan

    recording = _open(path, options)
    names, _ = _channels(recording, options)
    rate = _engine_rate(recording)
    first, _ = recording.span(options.start, options.stop)
    chunks = list(recording.chunks(names, options.start, options.stop, chunk_samples=int(CHUNK_SECONDS * rate)))
    data = np.concatenate(chunks) if chunks else np.empty((0, len(names)))
    source = recording._raw
    info = mne.create_info([_display_name(n) for n in names], rate, "eeg")
    raw = mne.io.RawArray(data.T, info, first_samp=first + (source.first_samp if source is not None else 0),
                          verbose="error")
    if source is not None and source.info["meas_date"] is not None:
        raw.set_meas_date(source.info["meas_date"])
    keywords = {key: value for key, value in options.engine_keywords.items() if key != "total_power_threshold"}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the units were checked by the analysis
        return quelvan.annotate(raw, picks=list(info["ch_names"]), total_power_threshold=threshold, **keywords)


def write_annotations(annotations: Any, path: pathlib.Path) -> None:
    """Writes annotations in MNE's format for the name's ending (.csv, .txt, -annot.fif)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # MNE's naming advice about the temporary name
        annotations.save(str(path), overwrite=True, verbose="error")


def check_table_path(path: pathlib.Path) -> None:
    """Refuses (UsageError) a table name :class:`TableWriter` cannot write, before any work is done."""
    suffix = pathlib.Path(path).suffix.lower()
    if suffix not in TABLE_SUFFIXES:
        raise UsageError(f"cannot tell the table's format from {pathlib.Path(path).name!r}: "
                         "name it .csv, .tsv, .parquet or .json")
    if suffix == ".parquet":
        try:
            import pyarrow  # noqa: F401
        except ImportError:
            raise UsageError("writing Parquet needs pyarrow (pip install 'quelvan[parquet]'): "
                             "install it, or name the table .csv") from None


def sidecar_path(table: pathlib.Path) -> pathlib.Path:
    """The JSON sidecar that describes the table ``table``: its name with ``.json`` appended."""
    table = pathlib.Path(table)
    return table.with_name(table.name + ".json")


class TableWriter:
    """Writes a table chunk by chunk (each a DataFrame with the same columns): CSV, TSV, Parquet or JSON by
    the file's suffix, so that a long recording's table never has to be held whole.

    CSV and TSV: a header line, then the rows; JSON: one array of row objects; Parquet: one row group per
    chunk. Floats are written with as many digits as it takes to read back the same doubles. Use as a
    context manager, or call :meth:`close`; callers stage the file under a temporary name
    (:class:`quelvan.cli.outputs.Outputs`).
    """

    def __init__(self, path: pathlib.Path) -> None:
        self.path = pathlib.Path(path)
        check_table_path(self.path)
        self.format = self.path.suffix.lower()[1:]
        self.rows = 0
        self._started = False
        self._parquet: Any = None
        self._file: Any = None if self.format == "parquet" else open(self.path, "w", encoding="utf-8", newline="")

    def write(self, chunk: Any) -> None:
        """Appends the rows of ``chunk`` (a DataFrame; the first chunk's columns name the table's)."""
        first = not self._started
        self._started = True
        if self.format in ("csv", "tsv"):
            chunk.to_csv(self._file, sep="," if self.format == "csv" else "\t", index=False, header=first)
        elif self.format == "json":
            import json

            text = ",\n".join(json.dumps(record) for record in chunk.to_dict(orient="records"))
            if text:
                self._file.write(("[\n" if self.rows == 0 else ",\n") + text)
        else:
            import pyarrow as pa
            import pyarrow.parquet as pq

            batch = pa.Table.from_pandas(chunk, preserve_index=False)
            if self._parquet is None:
                self._parquet = pq.ParquetWriter(self.path, batch.schema)
            self._parquet.write_table(batch)
        self.rows += len(chunk)

    def close(self) -> None:
        """Ends the file."""
        if self._file is not None:
            if self.format == "json":
                self._file.write("\n]\n" if self.rows else "[]\n")
            self._file.close()
            self._file = None
        if self._parquet is not None:
            self._parquet.close()
            self._parquet = None

    def __enter__(self) -> "TableWriter":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()


def write_table(table: Any, path: pathlib.Path) -> None:
    """Writes a whole table to ``path`` through :class:`TableWriter` (the format by its suffix)."""
    with TableWriter(path) as writer:
        writer.write(table)


def write_sidecar(path: pathlib.Path, table: pathlib.Path, recording: pathlib.Path, options: AnalysisOptions,
                  result: AnalysisResult, command_line: list[str] | None = None) -> None:
    """Writes :func:`sidecar_text` into ``path``."""
    path.write_text(sidecar_text(table, recording, options, result, command_line), encoding="utf-8")


def sidecar_text(table: pathlib.Path, recording: pathlib.Path, options: AnalysisOptions, result: AnalysisResult,
                 command_line: list[str] | None = None) -> str:
    """The JSON description of ``table`` (BIDS-derivatives style): what made it (the command line, the
    library's and the packages' versions), from what (the input file and its analysed channels), with which
    settings (those given and the engine's for the recording's rate). ``command_line``: the command's
    arguments (default: this process's, as ``quelvan ...``)."""
    import json
    import shlex

    import quelvan

    settings = options.to_dict()
    settings["engine"] = {**quelvan.engine_defaults(result.rate), **options.engine_keywords}
    status = recording.stat()
    description = {
        "Description": "The windows of the Quelvan engine's analysis of one recording",
        "GeneratedBy": [{"Name": "quelvan", "Version": quelvan.__version__,
                         "CommandLine": shlex.join(command_line or ["quelvan", *sys.argv[1:]])}],
        "Table": {"FileName": pathlib.Path(table).name, "Format": pathlib.Path(table).suffix.lower()[1:],
                  "Rows": result.summary["windows"]},
        "Sources": [{"Path": str(recording.resolve()), "Size": status.st_size,
                     "SamplingFrequency": result.summary["sampling_rate"], "Channels": result.channels}],
        "Mode": result.summary["mode"],
        "SamplingFrequency": result.rate,
        "Settings": settings,
        "Software": _versions(),
    }
    return json.dumps(description, indent=2, default=str) + "\n"


def _versions() -> dict[str, str]:
    """The versions of the Python, library and packages the run used (those imported)."""
    import platform

    import quelvan

    versions = {"python": platform.python_version(), "quelvan": quelvan.__version__}
    for name in ("numpy", "pandas", "mne", "matplotlib", "pyarrow", "tqdm"):
        module = sys.modules.get(name)
        if module is not None:
            versions[name] = str(getattr(module, "__version__", "unknown"))
    return versions
