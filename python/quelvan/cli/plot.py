"""The figure of `quelvan analyze --plot`: band fractions, relaxation and attention, and quality over time,
with the artifact flags shaded. Drawn with matplotlib's Agg backend (no display needed); PNG, SVG or PDF
by the file's suffix."""
from __future__ import annotations

import pathlib
from typing import Any

import numpy as np

from quelvan.cli.analysis import AnalysisResult, BANDS
from quelvan.cli.errors import UsageError

__all__ = ["FIGURE_SUFFIXES", "Envelopes", "check_figure_path", "draw_figure"]

#: The figure formats, by suffix.
FIGURE_SUFFIXES: dict[str, str] = {".png": "png", ".svg": "svg", ".pdf": "pdf"}

_BAND_COLOURS = ("#4c72b0", "#55a868", "#c44e52", "#8172b2", "#ccb974")


def check_figure_path(path: pathlib.Path) -> None:
    """Refuses (UsageError) a figure name whose format `draw_figure` cannot tell, before any work is done."""
    path = pathlib.Path(path)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise UsageError("drawing the figure needs matplotlib: pip install matplotlib") from None
    if path.suffix.lower() not in FIGURE_SUFFIXES:
        raise UsageError(f"cannot tell the figure's format from {path.name!r}: name it .png, .svg or .pdf")


#: The figure's width in inches and resolution: the plots span about PIXELS pixel columns.
FIGURE_INCHES = (11.0, 8.0)
DPI = 100
#: The pixel columns the envelopes gather (the width of the plotting area at DPI, rounded up).
PIXELS = 1000

#: The most channels whose quality is drawn one line each; beyond, their spread is drawn instead.
MAX_QUALITY_LINES = 8

#: The series drawn as lines with their envelope, each from the table's column.
_LEVELS = ("inst_alpha", "inst_beta", "rel_alpha", "rel_beta")


class Envelopes:
    """What the figure shows, gathered window by window into a fixed number of pixel columns, so that the
    figure of a 24-hour recording costs what that of a minute does.

    Each column covers an equal share of the analysed span and keeps, over the windows ending in it: the
    mean of each band fraction (the stacked bands), the minimum, mean and maximum of each level and quality
    (drawn as a line within its min-max envelope), and whether any window was empty, unusable or had one
    side (or the analysis channel) artifacted (drawn as spans at least one column wide).

    Parameters
    ----------
    seconds
        The analysed span's length, s.
    pixels
        The number of columns.
    start
        Where the span starts in the recording, s (for clock times).
    meas_date
        The recording's start (a datetime) when known: the time axis then shows clock time.
    """

    def __init__(self, seconds: float, pixels: int = PIXELS, *, start: float = 0.0, meas_date: Any = None) -> None:
        if pixels < 1:
            raise ValueError(f"pixels must be at least 1, got {pixels}")
        self.seconds = max(float(seconds), 1e-9)
        self.pixels = int(pixels)
        self.start = float(start)
        self.meas_date = meas_date
        self.count = np.zeros(pixels, dtype=np.int64)
        self.time_sum = np.zeros(pixels)
        self.sums: dict[str, np.ndarray[Any, Any]] = {}
        self.low: dict[str, np.ndarray[Any, Any]] = {}
        self.high: dict[str, np.ndarray[Any, Any]] = {}
        self.marks = {name: np.zeros(pixels, dtype=bool) for name in ("empty", "gap", "unusable", "one_side")}
        self.quality_columns: list[str] = []
        self.windows = 0

    def _column(self, name: str) -> None:
        self.sums[name] = np.zeros(self.pixels)
        self.low[name] = np.full(self.pixels, np.inf)
        self.high[name] = np.full(self.pixels, -np.inf)

    def add(self, chunk: Any) -> None:
        """Gathers the rows of one chunk of the table."""
        if not len(chunk):
            return
        if not self.sums:
            self.quality_columns = [c for c in chunk.columns if c.startswith("quality_")]
            for name in (*BANDS, *_LEVELS, *self.quality_columns):
                self._column(name)
        time = np.asarray(chunk["time"], dtype=np.float64)
        column = np.clip((time / self.seconds * self.pixels).astype(np.int64), 0, self.pixels - 1)
        flags = np.asarray(chunk["flags"], dtype=np.int64)
        state = np.asarray(chunk["state"])
        judged = (state == 1) | (state == 2)  # 0: empty, 3: a gap in the samples
        unusable = judged & ((flags & 4) != 0)
        for name, mask in (("empty", state == 0), ("gap", state == 3), ("unusable", unusable),
                           ("one_side", judged & ((flags & 3) != 0) & ~unusable)):
            self.marks[name][column[mask]] = True
        valued = state != 3  # a gap's rows hold no values
        column = column[valued]
        np.add.at(self.count, column, 1)
        np.add.at(self.time_sum, column, time[valued])
        for name in self.sums:
            values = np.asarray(chunk[name], dtype=np.float64)[valued]
            np.add.at(self.sums[name], column, values)
            np.minimum.at(self.low[name], column, values)
            np.maximum.at(self.high[name], column, values)
        self.windows += len(time)

    def filled(self) -> np.ndarray[Any, Any]:
        """The columns that hold at least one window, and those of a gap that hold none (their values are NaN,
        so that lines break across the gap instead of joining its two sides)."""
        filled: np.ndarray[Any, Any] = (self.count > 0) | self.marks["gap"]
        return filled

    def _per_column(self, sums: np.ndarray[Any, Any]) -> np.ndarray[Any, Any]:
        filled = self.filled()
        count = self.count[filled]
        with np.errstate(invalid="ignore", divide="ignore"):
            values: np.ndarray[Any, Any] = np.where(count > 0, sums[filled] / np.maximum(count, 1), np.nan)
        return values

    def times(self) -> np.ndarray[Any, Any]:
        """The mean window end time of each filled column (a gap's empty column: its centre), s from the span's
        start."""
        centres = (np.arange(self.pixels) + 0.5) * (self.seconds / self.pixels)
        times: np.ndarray[Any, Any] = np.where(self.count > 0, self.time_sum / np.maximum(self.count, 1),
                                               centres)[self.filled()]
        return times

    def mean(self, name: str) -> np.ndarray[Any, Any]:
        """The mean of ``name`` in each filled column (NaN in a gap)."""
        return self._per_column(self.sums[name])

    def envelope(self, name: str) -> tuple[np.ndarray[Any, Any], np.ndarray[Any, Any]]:
        """The minimum and maximum of ``name`` in each filled column (NaN in a gap)."""
        filled = self.filled()
        empty = self.count[filled] == 0
        low, high = self.low[name][filled].copy(), self.high[name][filled].copy()
        low[empty] = high[empty] = np.nan
        return low, high

    def spans(self, name: str) -> list[tuple[float, float]]:
        """The (start, length) in seconds of each run of columns marked ``name``; a column that no window ends
        in (more columns than windows) continues the run before it, so that a span is not drawn in stripes."""
        width = self.seconds / self.pixels
        mask = self.marks[name].copy()
        holds_nothing = (self.count == 0) & ~np.logical_or.reduce(list(self.marks.values()))
        for column in np.flatnonzero(holds_nothing):
            if column > 0:
                mask[column] = mask[column - 1]
        return [(first * width, (last - first + 1) * width) for first, last in _runs(mask)]


def _runs(mask: np.ndarray[Any, Any]) -> list[tuple[int, int]]:
    """The [first, last] index pairs of the runs of True in mask."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], mask.astype(np.int8), [0]])))
    return list(zip(edges[::2], edges[1::2] - 1))


def _time_axis(envelopes: Envelopes) -> tuple[float, str, Any]:
    """The divisor from seconds to the axis's unit, the axis's label, and the clock-time start (or None)."""
    if envelopes.meas_date is not None:
        import datetime

        start = envelopes.meas_date + datetime.timedelta(seconds=envelopes.start)
        return 86400.0, f"clock time ({start:%Y-%m-%d} {start.tzname() or ''})".replace(" )", ")"), start
    if envelopes.seconds >= 3 * 3600:
        return 3600.0, "time (h, window end, from the first analysed sample)", None
    if envelopes.seconds >= 10 * 60:
        return 60.0, "time (min, window end, from the first analysed sample)", None
    return 1.0, "time (s, window end, from the first analysed sample)", None


def _shade(axes: Any, spans: list[tuple[float, float]], scale: float, offset: float, colour: str, alpha: float,
           label: str | None) -> None:
    if spans:
        axes.broken_barh([(offset + begin / scale, length / scale) for begin, length in spans], (0, 1),
                         transform=axes.get_xaxis_transform(), facecolors=colour, alpha=alpha, linewidth=0,
                         label=label, zorder=3)


def draw_figure(result: AnalysisResult, path: pathlib.Path, *, title: str | None = None) -> None:
    """Draws the figure of an analysis into ``path`` (PNG, SVG or PDF by its suffix; callers stage it under a
    temporary name: :class:`quelvan.cli.outputs.Outputs`).

    Panels, over the window's end time (in s, min or h by the span's length, or clock time when the
    recording states its start): the five band fractions (stacked, 0..1, the mean of each pixel column);
    the instant relaxation (inst_alpha) and attention (inst_beta) levels in percent, and the levels relative
    to the calibration (rel_alpha, rel_beta) when one ran; the quality of each side or channel (0..100).
    Levels and qualities are the mean of each pixel column within its min-max envelope. Columns with a window
    with every side or channel artifacted (unusable, flag bit 2) are shaded red on every panel, with one side
    (bipolar) or the analysis channel (multi-channel) artifacted light orange, empty windows (the first
    skip_seconds) grey. ``result.figure`` holds the envelopes (else they are gathered from ``result.table``).
    """
    path = pathlib.Path(path)
    check_figure_path(path)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    summary = result.summary
    envelopes = result.figure
    if envelopes is None:
        envelopes = Envelopes(summary["duration_s"])
        envelopes.add(result.table)
    scale, label, clock = _time_axis(envelopes)
    offset = 0.0
    if clock is not None:
        import matplotlib.dates as mdates

        offset = float(mdates.date2num(clock))
    time = offset + envelopes.times() / scale

    figure, (bands, levels, quality) = plt.subplots(3, 1, sharex=True, figsize=FIGURE_INCHES,
                                                     gridspec_kw={"height_ratios": [3, 2, 1.5]})
    try:
        if envelopes.windows:
            fractions = [envelopes.mean(band) for band in BANDS]
            bands.stackplot(time, *fractions, labels=BANDS, colors=_BAND_COLOURS, step="pre", alpha=0.9)
            lines = [("inst_alpha", "#c44e52", "-", "relaxation (inst_alpha)"),
                     ("inst_beta", "#4c72b0", "-", "attention (inst_beta)")]
            if np.any(envelopes.high["rel_alpha"][envelopes.count > 0] != 0) or np.any(
                    envelopes.high["rel_beta"][envelopes.count > 0] != 0):
                lines += [("rel_alpha", "#c44e52", "--", "relaxation vs calibration (rel_alpha)"),
                          ("rel_beta", "#4c72b0", "--", "attention vs calibration (rel_beta)")]
            for name, colour, style, text in lines:
                _line(levels, time, envelopes, name, colour, style, text)
            colours = plt.rcParams["axes.prop_cycle"].by_key()["color"]
            if len(envelopes.quality_columns) <= MAX_QUALITY_LINES:
                for index, column in enumerate(envelopes.quality_columns):
                    _line(quality, time, envelopes, column, colours[index % len(colours)], "-",
                          column[len("quality_"):])
            else:
                _channel_spread(quality, time, envelopes)
            for axes in (bands, levels, quality):
                _shade(axes, envelopes.spans("empty"), scale, offset, "#7f7f7f", 0.15,
                       "empty (start)" if axes is bands else None)
                _shade(axes, envelopes.spans("gap"), scale, offset, "#17becf", 0.2,
                       "gap (no samples)" if axes is bands else None)
                _shade(axes, envelopes.spans("unusable"), scale, offset, "#d62728", 0.25,
                       "unusable" if axes is bands else None)
                _shade(axes, envelopes.spans("one_side"), scale, offset, "#ff7f0e", 0.12,
                       ("one side artifacted" if summary.get("mode") == "bipolar"
                        else "analysis channel artifacted") if axes is bands else None)
            bands.set_ylim(0, max(1.0, float(np.nanmax(np.sum(fractions, axis=0)))))
            bands.set_xlim(offset, offset + envelopes.seconds / scale)
        else:
            bands.set_ylim(0, 1.0)
        if clock is not None:
            import matplotlib.dates as mdates

            locator = mdates.AutoDateLocator()
            quality.xaxis.set_major_locator(locator)
            quality.xaxis.set_major_formatter(mdates.ConciseDateFormatter(locator))
        bands.set_ylabel("band fraction")
        bands.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        levels.set_ylabel("level (%)")
        levels.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        quality.set_ylabel("quality")
        quality.set_ylim(-5, 105)
        quality.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        quality.set_xlabel(label)
        if title is None:
            channels = list(summary["channels"])
            named = ", ".join(channels) if len(channels) <= MAX_QUALITY_LINES else (
                f"{', '.join(channels[:3])}, ... {channels[-1]} ({len(channels)} channels)")
            title = (f"{pathlib.Path(summary['recording']).name}: {named} "
                     f"({summary['mode']}, {summary['sampling_rate']:g} Hz)")
        bands.set_title(title)
        figure.tight_layout()
        figure.savefig(path, format=FIGURE_SUFFIXES[path.suffix.lower()], dpi=DPI)
    finally:
        plt.close(figure)


def _line(axes: Any, time: np.ndarray[Any, Any], envelopes: Envelopes, name: str, colour: str, style: str,
          label: str) -> None:
    """The mean of ``name`` per column as a line, within its min-max envelope (when the columns hold more
    than one window)."""
    low, high = envelopes.envelope(name)
    if np.any(high > low):
        axes.fill_between(time, low, high, color=colour, alpha=0.2, linewidth=0, step="mid")
    axes.plot(time, envelopes.mean(name), color=colour, linewidth=1, linestyle=style, label=label)


def _channel_spread(axes: Any, time: np.ndarray[Any, Any], envelopes: Envelopes) -> None:
    """The quality of many channels: their mean and the worst channel's mean per column, within the range
    of every channel's windows."""
    columns = envelopes.quality_columns
    means = np.array([envelopes.mean(column) for column in columns])
    low = np.min([envelopes.envelope(column)[0] for column in columns], axis=0)
    high = np.max([envelopes.envelope(column)[1] for column in columns], axis=0)
    axes.fill_between(time, low, high, color="#1f77b4", alpha=0.2, linewidth=0, step="mid",
                      label=f"range of the {len(columns)} channels")
    axes.plot(time, means.mean(axis=0), color="#1f77b4", linewidth=1, label="mean of the channels")
    axes.plot(time, means.min(axis=0), color="#d62728", linewidth=0.8, label="worst channel")
