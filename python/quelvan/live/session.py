"""One live run: samples from a source through the engine and the band-power analyser, each window's record to
the terminal line, the table, the page; the raw samples to a recording.

The engine's rows are those of `quelvan analyze` on the same samples (they do not depend on how the samples
are split into packets); the quality columns are the detectors' figures right after the row's window was
handled. Each record also carries the newest relative band power of every channel (``bandpower``), the time
the window's last sample arrived and the time the record left the engine (``arrived_ms``, ``sent_ms``,
milliseconds since the epoch).
"""
from __future__ import annotations

import collections
import csv
import dataclasses
import math
import sys
import time
from typing import IO, Any, Callable, Deque, Dict, List, Optional, Sequence

import numpy as np
import numpy.typing as npt

#: Seconds between reads of the source when it had nothing new.
POLL_SECONDS = 0.005
#: A pause in the samples' arrival this long (seconds) or longer is a gap: the board or the link lost time.
GAP_SECONDS = 0.5
#: The bands of the per-channel band power shown live (relative to 1..45 Hz).
LIVE_BANDS = ("alpha", "beta")


class Stalled(Exception):
    """The source sent nothing for longer than the timeout."""


@dataclasses.dataclass
class Totals:
    """What a run went through: samples, windows, seconds, and the latencies from a window's last sample's
    arrival to its record leaving the engine (ms)."""

    samples: int = 0
    windows: int = 0
    latencies_ms: List[float] = dataclasses.field(default_factory=list)
    stop_reason: str = ""


class TableWriter:
    """The table of windows as CSV, one row written and flushed per window, with the columns of `quelvan
    analyze`'s table and then ``<channel>_alpha``, ``<channel>_beta`` (relative band power of each channel)."""

    def __init__(self, handle: IO[str], columns: Sequence[str]) -> None:
        self._handle = handle
        self._writer = csv.writer(handle, lineterminator="\n")
        self.columns = list(columns)
        self._writer.writerow(self.columns)

    def write(self, row: Dict[str, Any]) -> None:
        self._writer.writerow([_cell(row.get(column, "")) for column in self.columns])

    def flush(self) -> None:
        self._handle.flush()


def _cell(value: Any) -> Any:
    if isinstance(value, float):
        return repr(value) if math.isfinite(value) else ""
    return value


class Recorder:
    """The raw samples (volts) kept in memory in blocks, written as an MNE FIF file (doubles) at the end."""

    def __init__(self, fs: float, ch_names: Sequence[str]) -> None:
        self.fs = fs
        self.ch_names = list(ch_names)
        self._blocks: List[npt.NDArray[np.float64]] = []

    def append(self, samples: npt.NDArray[np.float64]) -> None:
        if samples.shape[1]:
            self._blocks.append(samples.copy())

    def save(self, path: Any) -> None:
        import warnings

        import mne

        data = np.concatenate(self._blocks, axis=1) if self._blocks else np.empty((len(self.ch_names), 0))
        info = mne.create_info(self.ch_names, self.fs, "eeg", verbose="error")
        raw = mne.io.RawArray(data, info, verbose="error")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # the temporary file's name breaks MNE's naming convention
            raw.save(str(path), fmt="double", overwrite=True, verbose="error")  # the samples exactly


class TerminalLine:
    """A compact line on a terminal, rewritten in place at most ten times a second."""

    def __init__(self, stream: IO[str], sides: Sequence[str], channels: Sequence[str]) -> None:
        self._stream = stream
        self._sides = list(sides)
        self._channels = list(channels)
        self._shown = 0.0
        self._width = 0
        self._last: Optional[Dict[str, Any]] = None

    def show(self, record: Dict[str, Any], force: bool = False) -> None:
        now = time.monotonic()
        self._last = record
        if not force and now - self._shown < 0.1:
            return
        self._last = None
        self._shown = now
        text = format_line(record, self._sides, self._channels)
        pad = max(0, self._width - len(text))
        self._width = len(text)
        self._stream.write("\r" + text + " " * pad)
        self._stream.flush()

    def close(self) -> None:
        """Shows the last record if it was not, and ends the line."""
        if self._last is not None:
            self.show(self._last, force=True)
        if self._width:
            self._stream.write("\n")
            self._stream.flush()


STATES = {0: "empty", 1: "analysed", 2: "held"}


def format_line(record: Dict[str, Any], sides: Sequence[str], channels: Sequence[str]) -> str:
    """The live line of one record: time, alpha/beta per side (bipolar) or of the analysed channel, the
    relaxation and attention levels, the quality of each side or channel, the state and the artifacts."""
    power = record.get("bandpower", {})
    if len(channels) == 2 and list(sides) == ["left", "right"]:
        parts = [f"{side[0].upper()} a{power.get(ch, {}).get('alpha', 0.0):.2f} b{power.get(ch, {}).get('beta', 0.0):.2f}"
                 for side, ch in zip(sides, channels)]
    else:
        source = record.get("source_channel") or (channels[0] if channels else "")
        values = power.get(source, {})
        parts = [f"{source} a{values.get('alpha', 0.0):.2f} b{values.get('beta', 0.0):.2f}"]
    quality = "/".join(str(record.get(f"quality_{side}", 0)) for side in sides[:8])
    flags = int(record.get("flags", 0))
    artifacts = [name for bit, name in ((4, "UNUSABLE"), (8, "SEQUENCE")) if flags & bit]
    if record.get("gap"):
        artifacts.append("GAP")
    return (f"{record['time']:7.1f} s  {' | '.join(parts)}  relax {record['inst_alpha']:3.0f} "
            f"att {record['inst_beta']:3.0f}  q {quality}  {STATES.get(record['state'], record['state'])}"
            + (f"  {' '.join(artifacts)}" if artifacts else ""))


class Session:
    """Runs a source through an engine and a band-power analyser, handing each window's record to
    ``consumers`` (callables taking the record dict).

    Parameters
    ----------
    source
        A started-on-run source (:mod:`quelvan.live.sources`).
    engine
        A :class:`quelvan.Engine` for the source's channels.
    sides
        The quality columns' sides ("left", "right") or channel names.
    bipolar
        The engine is bipolar (adds left_channel, right_channel as `quelvan analyze` does).
    recorder
        Keeps the raw samples, or None.
    timeout
        Seconds without samples after which the run fails with :class:`Stalled`.
    duration
        Seconds of samples after which the run ends (None: until the source ends or a stop).
    """

    def __init__(self, source: Any, engine: Any, sides: Sequence[str], bipolar: bool,
                 consumers: Sequence[Callable[[Dict[str, Any]], None]], *, recorder: Optional[Recorder] = None,
                 timeout: float = 5.0, duration: Optional[float] = None) -> None:
        from quelvan.bandpower_stream import BandPower

        self.source = source
        self.engine = engine
        self.sides = list(sides)
        self.bipolar = bipolar
        self.consumers = list(consumers)
        self.recorder = recorder
        self.timeout = timeout
        self.duration = duration
        self.totals = Totals()
        self.fs = float(source.fs)
        self.ch_names = list(source.ch_names)
        self.bandpower = BandPower(self.fs, self.ch_names, relative=True,
                                   step_seconds=1.0 / engine.settings["windows_per_second"])
        self.power: Dict[str, Dict[str, float]] = {}
        # Arrival times of the samples of the packet being pushed and of one window's length before it: each push
        # hands out every window it completes, so no window handed out later ends further back.
        self.arrivals: Deque[float] = collections.deque()
        self.window_samples = int(round(float(engine.settings["window_seconds"]) * self.fs))
        self.gaps: Deque[int] = collections.deque(maxlen=64)  # the sample counts at which a gap ended

    def run(self) -> Totals:
        """Reads, pushes and hands out records until the duration is reached, the source ends (playback,
        standard input) or a KeyboardInterrupt; raises :class:`Stalled` after ``timeout`` s without samples."""
        limit = None if self.duration is None else int(round(self.duration * self.fs))
        last_data = time.monotonic()
        try:
            while True:
                packet = self.source.read()
                count = packet.samples.shape[1]
                if limit is not None and self.totals.samples + count > limit:
                    count = limit - self.totals.samples
                    packet.samples, packet.arrived = packet.samples[:, :count], packet.arrived[:count]
                if count:
                    last_data = time.monotonic()
                    self.push(packet.samples, packet.arrived)
                if limit is not None and self.totals.samples >= limit:
                    self.totals.stop_reason = f"{self.duration:g} s recorded"
                    break
                if getattr(self.source, "finished", False):
                    self.totals.stop_reason = f"the end of {self.source.label}"
                    break
                if not count:
                    if time.monotonic() - last_data > self.timeout:
                        raise Stalled(f"{self.source.label} sent no samples for {self.timeout:g} s")
                    time.sleep(POLL_SECONDS)
        finally:
            self.bandpower.close()
        return self.totals

    def push(self, samples: npt.NDArray[np.float64], arrived: npt.NDArray[np.float64]) -> None:
        """Pushes one packet (channels x n volts, each sample's arrival time) and hands out its records."""
        if self.recorder is not None:
            self.recorder.append(samples)
        times = arrived.tolist()
        previous = self.arrivals[-1] if self.arrivals else None
        steps = np.diff(np.concatenate([[times[0] if previous is None else previous], arrived]))
        for index in np.flatnonzero(steps >= GAP_SECONDS):
            self.gaps.append(self.totals.samples + int(index))
        while len(self.arrivals) > self.window_samples:
            self.arrivals.popleft()
        self.arrivals.extend(times)
        self.totals.samples += samples.shape[1]
        rows, states = self.engine.push_with_states(samples)
        power = self.bandpower.push(samples)
        sent = time.time()
        for row in power.itertuples(index=False):
            self.power[str(row.channel)] = {band: float(getattr(row, band)) for band in LIVE_BANDS}
        if not len(rows):
            return
        newest = self.totals.samples
        qualities = states["quality"].tolist()
        for window, quality in zip(rows, qualities):
            record: Dict[str, Any] = {field: window[field].item() for field in rows.dtype.names}
            source = record["source"]
            record["source_channel"] = self.ch_names[source] if 0 <= source < len(self.ch_names) else ""
            if self.bipolar:
                record["left_channel"], record["right_channel"] = self.ch_names
            record.update({f"quality_{side}": int(value) for side, value in zip(self.sides, quality)})
            record["bandpower"] = {channel: dict(values) for channel, values in self.power.items()}
            back = newest - record["end_sample"]
            arrived_at = self.arrivals[-1 - back] if 0 <= back < len(self.arrivals) else sent
            record["arrived_ms"] = arrived_at * 1000.0
            record["sent_ms"] = sent * 1000.0
            start = record["end_sample"] - self.window_samples
            record["gap"] = int(any(start < gap < record["end_sample"] for gap in self.gaps))
            self.totals.latencies_ms.append((sent - arrived_at) * 1000.0)
            self.totals.windows += 1
            for consume in self.consumers:
                consume(record)


def latency_summary(values: Sequence[float]) -> str:
    """'median X ms, 99th percentile Y ms over N windows' (or 'no windows')."""
    if not len(values):
        return "no windows"
    median, p99 = np.percentile(np.asarray(values), [50, 99])
    return f"median {median:.1f} ms, 99th percentile {p99:.1f} ms over {len(values)} windows"


def table_columns(window_columns: Sequence[str], sides: Sequence[str], bipolar: bool,
                  channels: Sequence[str]) -> List[str]:
    """The table's columns: `quelvan analyze`'s, ``gap`` (1: the samples of the window paused for
    :data:`GAP_SECONDS` or longer), then each channel's relative alpha and beta."""
    columns = list(window_columns) + ["source_channel"]
    if bipolar:
        columns += ["left_channel", "right_channel"]
    columns += [f"quality_{side}" for side in sides]
    columns += ["gap"]
    columns += [f"{channel}_{band}" for channel in channels for band in LIVE_BANDS]
    return columns


def flatten(record: Dict[str, Any]) -> Dict[str, Any]:
    """A record as a table row: the band power as ``<channel>_<band>`` cells."""
    row = {key: value for key, value in record.items() if key != "bandpower"}
    for channel, values in record.get("bandpower", {}).items():
        for band, value in values.items():
            row[f"{channel}_{band}"] = value
    return row
