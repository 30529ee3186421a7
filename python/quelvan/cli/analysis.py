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
           "make_engine", "annotate_file", "write_annotations", "check_annotations_path"]

#: The file suffixes `quelvan analyze` reads (lower case; ``.fif.gz`` is two suffixes).
RECORDING_SUFFIXES: tuple[str, ...] = _READ_SUFFIXES
#: The table formats `write_table` writes, by suffix.
TABLE_SUFFIXES: tuple[str, ...] = (".csv", ".parquet")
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

    Attributes:
        bipolar: the (left, right) channel names of a bipolar engine, or None.
        channels: the channel names of a multi-channel engine, or None. With neither, a recording of
            exactly two channels is analysed as a bipolar pair.
        analysis_channel: multi-channel: the channel analysed first (None: the first of ``channels``).
        sampling_rate: Hz, for a CSV without a time column (None: from the file).
        units: "V" or "uV" for a CSV's values (None: volts).
        start: seconds into the recording where the analysis starts.
        stop: seconds into the recording where it stops (None: the end).
        calibrate: seconds of analysed windows to calibrate on from the start (None: no calibration).
        resample: read EDF/BDF channels recorded slower than the file's fastest resampled to its rate.
        engine: the Engine keywords given, as sorted (name, value) pairs; the others keep the engine's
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

    Attributes:
        table: one row per window (see the module's description for the columns).
        summary: ``recording``, ``sampling_rate`` (Hz), ``mode`` ("bipolar" or "multi-channel"),
            ``channels`` (names), ``duration_s`` (seconds analysed), ``windows`` (rows), ``empty``,
            ``analysed``, ``held``, ``gap`` (rows by state), ``unusable`` (windows with every side or channel
            artifacted, flag bit 2), ``mean_delta`` .. ``mean_gamma`` (mean band fractions over the analysed
            windows, None without any), ``mean_quality`` (the mean quality, 0..100, over the non-empty
            windows and every side or channel; None without any), ``mean_quality_<side or channel>`` and
            ``calibrate_s`` (the calibration's length in seconds, None without one).
    """

    table: Any
    summary: dict[str, Any]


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
        return io.open_recording(path, sampling_rate=options.sampling_rate, units=options.units,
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
    rate = recording.sampling_rate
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
            wanted = options.analysis_channel.strip().rstrip(".").lower()
            keywords["analysis_channel"] = [n.rstrip(".").lower() for n in names].index(wanted)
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


def _progress_bar(total_seconds: float, enabled: bool) -> Any:
    if not enabled:
        return contextlib.nullcontext(None)
    try:
        from tqdm import tqdm
    except ImportError:
        return contextlib.nullcontext(None)
    # Shown only once the run has taken two seconds, so short runs print nothing.
    return tqdm(total=round(total_seconds, 1), unit="s", desc="analysing (seconds of EEG)", file=sys.stderr,
                delay=2.0, leave=False)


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


def _chunk_table(rows: NDArray[Any], quality: NDArray[Any], display: list[str], bipolar: bool, sides: list[str]) -> Any:
    """The table's rows for the engine's ``rows`` and the detectors' ``quality`` (one column per side)."""
    import pandas as pd

    table = pd.DataFrame(rows)
    sources = np.asarray(table["source"], dtype=np.int64)
    table["source_channel"] = [display[s] if 0 <= s < len(display) else "" for s in sources]
    if bipolar:
        table["left_channel"] = display[0]
        table["right_channel"] = display[1]
    for index, side in enumerate(sides):
        table[f"quality_{side}"] = quality[:, index]
    return table


def analyze_file(path: pathlib.Path, options: AnalysisOptions, *, progress: bool = False,
                 sink: Callable[[Any], None] | None = None) -> AnalysisResult:
    """Reads (in chunks when long) and analyses one recording; raises RunError/UsageError with one-line
    messages. ``progress`` shows a progress bar on standard error once the run has taken two seconds.

    With ``sink``, the table is not kept: ``sink`` is called with each chunk's rows (a DataFrame with the
    table's columns) as they come, and the result's ``table`` is None; memory then stays bounded whatever
    the recording's duration. Without rows analysed the run is refused at the end, after ``sink`` saw them.
    """
    import quelvan
    from quelvan import io
    from quelvan.engine import GapAnalysis

    path = pathlib.Path(path)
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
    tally = _Tally(len(sides))
    pieces: list[tuple[NDArray[Any], NDArray[Any]]] = []

    def take(rows: NDArray[Any], quality: NDArray[Any]) -> None:
        if not len(rows):
            return
        rows["end_sample"] += first  # on the recording's axis, whatever --start
        rows["time"] = rows["end_sample"] / rate
        quality = np.asarray(quality)
        tally.add(rows, quality)
        if sink is not None:
            sink(_chunk_table(rows, quality, display, bipolar, sides))
        else:
            pieces.append((rows, quality))

    try:
        with _progress_bar((last - first) / rate, progress) as bar:
            chunks = recording.chunks(names, options.start, options.stop, chunk_samples=int(CHUNK_SECONDS * rate))
            for index, chunk in enumerate(chunks):
                if index == 0:
                    _check_units(chunk, recording, options)
                take(*analysis.push(chunk))
                if bar is not None:
                    bar.update(len(chunk) / rate)
            take(*analysis.finish())
    except io.RecordingError as error:
        raise RunError(str(error)) from None
    except quelvan.QuelvanError as error:
        raise RunError(f"the engine refused the samples of {path.name}: {error.message}") from None

    _check_analysed(tally, path, rate, options, seconds)
    table = None
    if sink is None:
        rows = np.concatenate([r for r, _ in pieces]) if pieces else np.empty(0, dtype=quelvan.WINDOW_DTYPE)
        quality = (np.concatenate([q for _, q in pieces]) if pieces
                   else np.empty((0, len(sides)), dtype=np.int32))
        table = _chunk_table(rows, quality, display, bipolar, sides)
    summary = _summary(tally, sides, recording, display, bipolar, seconds)
    summary["calibrate_s"] = options.calibrate
    summary["total_power_threshold"] = threshold
    return AnalysisResult(table=table, summary=summary)


def _mean(values: NDArray[Any]) -> float | None:
    return float(np.mean(values)) if len(values) else None


def _summary(tally: _Tally, sides: list[str], recording: Any, display: list[str], bipolar: bool,
             duration: float) -> dict[str, Any]:
    summary: dict[str, Any] = {
        "recording": str(recording.path),
        "sampling_rate": float(recording.sampling_rate),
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
    """Refuses (UsageError) a table name `write_table` cannot write, before any work is done."""
    suffix = pathlib.Path(path).suffix.lower()
    if suffix not in TABLE_SUFFIXES:
        raise UsageError(f"cannot tell the table's format from {pathlib.Path(path).name!r}: "
                         "name it .csv (or .parquet)")
    if suffix == ".parquet":
        try:
            import pyarrow  # noqa: F401
        except ImportError:
            raise UsageError("writing Parquet needs pyarrow (apt-get install python3-pyarrow): "
                             "install it, or name the table .csv") from None


def write_table(table: Any, path: pathlib.Path) -> None:
    """Writes the table to ``path``: CSV, or Parquet by its suffix (callers stage it under a temporary name:
    :class:`quelvan.cli.outputs.Outputs`).

    Floats are written with as many digits as it takes to read back the same doubles."""
    path = pathlib.Path(path)
    check_table_path(path)
    if path.suffix.lower() == ".parquet":
        table.to_parquet(path, index=False)
    else:
        table.to_csv(path, index=False)
