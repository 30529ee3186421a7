"""The figure of `quelvan analyze --plot`: band fractions, relaxation and attention, and quality over time,
with the artifact flags shaded. Drawn with matplotlib's Agg backend (no display needed); PNG, SVG or PDF
by the file's suffix."""
from __future__ import annotations

import pathlib
from typing import Any

import numpy as np

from quelvan.cli.analysis import AnalysisResult, BANDS
from quelvan.cli.errors import UsageError

__all__ = ["FIGURE_SUFFIXES", "check_figure_path", "draw_figure"]

#: The figure formats, by suffix.
FIGURE_SUFFIXES: dict[str, str] = {".png": "png", ".svg": "svg", ".pdf": "pdf"}

_BAND_COLOURS = ("#4c72b0", "#55a868", "#c44e52", "#8172b2", "#ccb974")


def check_figure_path(path: pathlib.Path) -> None:
    """Refuses (UsageError) a figure name whose format `draw_figure` cannot tell, before any work is done."""
    path = pathlib.Path(path)
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        raise UsageError("drawing the figure needs matplotlib: apt-get install python3-matplotlib") from None
    if path.suffix.lower() not in FIGURE_SUFFIXES:
        raise UsageError(f"cannot tell the figure's format from {path.name!r}: name it .png, .svg or .pdf")


def _runs(mask: np.ndarray[Any, Any]) -> list[tuple[int, int]]:
    """The [first, last] index pairs of the runs of True in mask."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], mask.astype(np.int8), [0]])))
    return list(zip(edges[::2], edges[1::2] - 1))


def _shade(axes: Any, time: np.ndarray[Any, Any], step: float, mask: np.ndarray[Any, Any], colour: str, alpha: float,
           label: str | None) -> None:
    """Shades the span of every window in mask (a window covers the step before its end time)."""
    spans = [(time[first] - step, time[last] - time[first] + step) for first, last in _runs(mask)]
    if spans:
        axes.broken_barh(spans, (0, 1), transform=axes.get_xaxis_transform(), facecolors=colour, alpha=alpha,
                         linewidth=0, label=label, zorder=3)


def draw_figure(result: AnalysisResult, path: pathlib.Path, *, title: str | None = None) -> None:
    """Draws the figure of an analysis into ``path`` (PNG, SVG or PDF by its suffix; callers stage it under a
    temporary name: :class:`quelvan.cli.outputs.Outputs`).

    Panels, over the window's end time in seconds: the five band fractions (stacked, 0..1); the instant
    relaxation (inst_alpha) and attention (inst_beta) levels in percent, and the levels relative to the
    calibration (rel_alpha, rel_beta) when one ran; the quality of each side or channel (0..100). Windows
    with every side or channel artifacted (unusable, flag bit 2) are shaded red on every panel, windows
    with one side (bipolar) or the analysis channel (multi-channel) artifacted light orange, empty windows
    (the first skip_seconds) grey.
    """
    path = pathlib.Path(path)
    check_figure_path(path)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    table = result.table
    summary = result.summary
    time = np.asarray(table["time"], dtype=np.float64)
    flags = np.asarray(table["flags"], dtype=np.int64)
    judged = np.asarray(table["state"]) != 0
    unusable = judged & ((flags & 4) != 0)
    one_side = judged & ((flags & 3) != 0) & ~unusable
    steps = np.diff(time)
    step = float(np.median(steps[steps > 0])) if np.any(steps > 0) else 0.0

    figure, (bands, levels, quality) = plt.subplots(3, 1, sharex=True, figsize=(11, 8),
                                                     gridspec_kw={"height_ratios": [3, 2, 1.5]})
    try:
        if len(table):
            fractions = [np.asarray(table[band], dtype=np.float64) for band in BANDS]
            bands.stackplot(time, *fractions, labels=BANDS, colors=_BAND_COLOURS, step="pre", alpha=0.9)
            levels.plot(time, table["inst_alpha"], color="#c44e52", linewidth=1, label="relaxation (inst_alpha)")
            levels.plot(time, table["inst_beta"], color="#4c72b0", linewidth=1, label="attention (inst_beta)")
            if np.any(np.asarray(table["rel_alpha"]) != 0) or np.any(np.asarray(table["rel_beta"]) != 0):
                levels.plot(time, table["rel_alpha"], color="#c44e52", linewidth=1, linestyle="--",
                            label="relaxation vs calibration (rel_alpha)")
                levels.plot(time, table["rel_beta"], color="#4c72b0", linewidth=1, linestyle="--",
                            label="attention vs calibration (rel_beta)")
            for column in [c for c in table.columns if c.startswith("quality_")]:
                quality.plot(time, table[column], linewidth=1, label=column[len("quality_"):])
            for axes in (bands, levels, quality):
                _shade(axes, time, step, ~judged, "#7f7f7f", 0.15, "empty (start)" if axes is bands else None)
                _shade(axes, time, step, unusable, "#d62728", 0.25, "unusable" if axes is bands else None)
                _shade(axes, time, step, one_side, "#ff7f0e", 0.12,
                       ("one side artifacted" if summary.get("mode") == "bipolar"
                        else "analysis channel artifacted") if axes is bands else None)
        bands.set_ylim(0, max(1.0, float(np.max(np.sum(fractions, axis=0)))) if len(table) else 1.0)
        bands.set_ylabel("band fraction")
        bands.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        levels.set_ylabel("level (%)")
        levels.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        quality.set_ylabel("quality")
        quality.set_ylim(-5, 105)
        quality.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        quality.set_xlabel("time (s, window end, from the first analysed sample)")
        if title is None:
            title = (f"{pathlib.Path(summary['recording']).name}: {', '.join(summary['channels'])} "
                     f"({summary['mode']}, {summary['sampling_rate']:g} Hz)")
        bands.set_title(title)
        figure.tight_layout()
        figure.savefig(path, format=FIGURE_SUFFIXES[path.suffix.lower()], dpi=100)
    finally:
        plt.close(figure)
