"""The figure of `quelvan bandpower --plot`: a heat map per band over channels and time, or, for a few
channels, each channel's band traces. Drawn with matplotlib's Agg backend; PNG, SVG or PDF by the file's
suffix."""
from __future__ import annotations

import pathlib
from typing import Any

import numpy as np
import numpy.typing as npt

from quelvan.cli.plot import FIGURE_SUFFIXES, _runs, check_figure_path

__all__ = ["TRACE_CHANNELS", "draw_band_figure"]

#: Up to this many channels, the figure shows each channel's band traces instead of heat maps.
TRACE_CHANNELS = 4

#: Absolute powers are drawn in dB relative to 1 µV².
_MICROVOLT_SQUARED = 1e-12


def _decibels(values: npt.NDArray[np.float64]) -> npt.NDArray[np.float64]:
    with np.errstate(divide="ignore"):
        decibels: npt.NDArray[np.float64] = 10.0 * np.log10(np.maximum(values, 0.0) / _MICROVOLT_SQUARED)
    return decibels


def _grid(table: Any, column: str, channels: list[str]) -> npt.NDArray[Any]:
    """The column as (channels, windows); rows are window by window, channels in order."""
    return np.asarray(table[column]).reshape(-1, len(channels)).T


def draw_band_figure(table: Any, summary: dict[str, Any], path: pathlib.Path) -> None:
    """Draws the figure of a band-power table (the columns of :func:`quelvan.bandpower`) into ``path`` (PNG,
    SVG or PDF by its suffix; callers stage it under a temporary name: :class:`quelvan.cli.outputs.Outputs`).

    With more than :data:`TRACE_CHANNELS` channels: one heat map per band, channels down and window centres
    (s) across, coloured by the relative power or by the absolute power in dB re 1 µV²; artifacted windows are
    veiled in grey. With fewer: one panel per channel with a trace per band over time, artifacted windows shaded red.
    """
    path = pathlib.Path(path)
    check_figure_path(path)
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    channels = list(summary["channels"])
    bands = list(summary["bands"])
    relative = bool(summary["relative"])
    time = _grid(table, "time", channels)[0] if len(table) else np.zeros(0)
    artifacted = _grid(table, "artifacted", channels).astype(bool)
    steps = np.diff(time)
    step = float(np.median(steps)) if len(steps) else 1.0
    label = "fraction of total" if relative else "dB re 1 µV²"
    name = pathlib.Path(summary["recording"]).name
    total = f"{summary['total_hz'][0]:g}-{summary['total_hz'][1]:g} Hz"
    title = (f"{name}, {summary['sampling_rate']:g} Hz: "
             + (f"band power relative to the total {total}" if relative else "absolute band power"))

    if len(channels) <= TRACE_CHANNELS:
        figure, axes = plt.subplots(len(channels), 1, sharex=True, squeeze=False,
                                    figsize=(11, 1.2 + 2.2 * len(channels)))
        panels = list(axes[:, 0])
        colours = plt.get_cmap("tab10")
        for index, (panel, channel) in enumerate(zip(panels, channels)):
            for number, band in enumerate(bands):
                values = _grid(table, band, channels)[index]
                panel.plot(time, values if relative else _decibels(values), linewidth=1,
                           color=colours(number % 10), label=band)
            for run, (first, last) in enumerate(_runs(artifacted[index])):
                panel.axvspan(time[first] - step / 2, time[last] + step / 2, color="#d62728", alpha=0.15,
                              linewidth=0, label=None if run else "artifacted")
            panel.set_ylabel(f"{channel}\n{label}")
            panel.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize="small")
        panels[-1].set_xlabel("time (s, window centre)")
    else:
        figure, axes = plt.subplots(len(bands), 1, sharex=True, squeeze=False,
                                    figsize=(11, 1.0 + min(3.0, 0.5 + 0.06 * len(channels)) * len(bands)))
        panels = list(axes[:, 0])
        veil = np.zeros(artifacted.shape + (4,))
        veil[artifacted] = (0.85, 0.85, 0.85, 0.7)  # artifacted windows: a light grey veil over the colour
        edges = (time[0] - step / 2, time[-1] + step / 2) if len(time) else (0.0, 1.0)
        for panel, band in zip(panels, bands):
            values = _grid(table, band, channels).astype(np.float64)
            extent = (edges[0], edges[1], len(channels) - 0.5, -0.5)
            image = panel.imshow(values if relative else _decibels(values), aspect="auto", interpolation="nearest",
                                 cmap="viridis", extent=extent)
            panel.imshow(veil, aspect="auto", interpolation="nearest", extent=extent)
            every = max(1, int(np.ceil(len(channels) / 16)))
            panel.set_yticks(range(0, len(channels), every))
            panel.set_yticklabels(channels[::every], fontsize="x-small")
            edges_hz = summary["bands"][band]
            panel.set_ylabel(f"{band}\n{edges_hz[0]:g}-{edges_hz[1]:g} Hz")
            figure.colorbar(image, ax=panel, label=label, pad=0.01)
        panels[-1].set_xlabel("time (s, window centre); veiled grey: artifacted windows")
    try:
        panels[0].set_title(title)
        figure.tight_layout()
        figure.savefig(path, format=FIGURE_SUFFIXES[path.suffix.lower()], dpi=100)
    finally:
        plt.close(figure)
