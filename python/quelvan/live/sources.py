"""Where `quelvan live` gets its samples: a BrainFlow board, a recording replayed at its rate, or CSV lines on
standard input.

A source is started, then read again and again: each read returns the samples that arrived since the last one
(channels x n, volts; possibly none) and, for each sample, the time it arrived (seconds since the epoch, the
clock of :func:`time.time`), and never waits for samples.
"""
from __future__ import annotations

import dataclasses
import math
import pathlib
import queue
import threading
import time
from typing import IO, Any, Iterator, Optional, Sequence

import numpy as np
import numpy.typing as npt

#: BrainFlow gives EEG in microvolts; the library takes volts.
VOLTS_PER_MICROVOLT = 1e-6


class SourceError(Exception):
    """A source that cannot start or stopped working; the message says why (one line)."""


class SourceUsageError(SourceError):
    """A source asked for in a way it cannot be (an unknown board, a channel it does not have)."""


@dataclasses.dataclass
class Packet:
    """Samples that arrived together.

    Attributes
    ----------
    samples
        (n_channels, n_times) volts.
    arrived
        (n_times,) the time each sample arrived, seconds since the epoch.
    """

    samples: npt.NDArray[np.float64]
    arrived: npt.NDArray[np.float64]


def _pick(wanted: Optional[Sequence[str]], names: Sequence[str], what: str) -> list[int]:
    """The indices in ``names`` of the channels ``wanted`` (names ignoring case and trailing dots, or
    numbers from 0); all of them when ``wanted`` is None."""
    if wanted is None:
        return list(range(len(names)))
    folded = [name.strip().rstrip(".").lower() for name in names]
    picked = []
    for name in wanted:
        key = name.strip().rstrip(".").lower()
        if key in folded:
            picked.append(folded.index(key))
        elif key.isdigit() and int(key) < len(names):
            picked.append(int(key))
        else:
            raise SourceUsageError(f"{what} has no channel {name!r}: its channels are {', '.join(names)}")
    return picked


class BoardSource:
    """A BrainFlow board (``brainflow.BoardShim``) by name or id: its EEG channels, in volts.

    Parameters
    ----------
    board
        A name of ``brainflow.BoardIds`` without ``_BOARD`` and in any case ("synthetic", "cyton",
        "muse_s") or its number.
    channels
        Names (BrainFlow's names of the board's EEG channels) or numbers from 0 among them; None
        for all.
    parameters
        ``brainflow.BrainFlowInputParams`` fields (serial_port, mac_address, ip_address, ...).
    """

    def __init__(self, board: str, channels: Optional[Sequence[str]], parameters: dict[str, Any]) -> None:
        try:
            from brainflow.board_shim import BoardIds, BoardShim, BrainFlowError, BrainFlowInputParams
        except ImportError:
            raise SourceUsageError("--board needs BrainFlow: pip install 'quelvan[live]'") from None
        self._error_type = BrainFlowError
        self.board_id = _board_id(board, BoardIds)
        self.label = board
        BoardShim.disable_board_logger()
        params = BrainFlowInputParams()
        for key, value in parameters.items():
            if value is not None:
                setattr(params, key, value)
        try:
            self.fs = float(BoardShim.get_sampling_rate(self.board_id))
            eeg = list(BoardShim.get_eeg_channels(self.board_id))
            try:
                names = [str(n) for n in BoardShim.get_eeg_names(self.board_id)]
            except BrainFlowError:
                names = []
            self._timestamp_row: Optional[int] = BoardShim.get_timestamp_channel(self.board_id)
        except BrainFlowError as error:
            raise SourceUsageError(f"board {board!r} has no EEG channels in BrainFlow: {error}") from None
        if len(names) != len(eeg):
            names = [str(i) for i in range(len(eeg))]
        picked = _pick(channels, names, f"board {board}")
        self.ch_names = [names[i] for i in picked]
        self._rows = [eeg[i] for i in picked]
        self._shim = BoardShim(self.board_id, params)
        self._started = False

    def start(self) -> None:
        try:
            self._shim.prepare_session()
            self._shim.start_stream(45000)
        except self._error_type as error:
            self.stop()
            raise SourceError(f"cannot start board {self.label}: {_brainflow_message(error)}: check that it is on "
                              "and its connection options (--serial-port, --mac-address, --ip-address)") from None
        self._started = True

    def read(self) -> Packet:
        try:
            data = self._shim.get_board_data()
        except self._error_type as error:
            raise SourceError(f"board {self.label} failed: {_brainflow_message(error)}") from None
        now = time.time()
        count = data.shape[1]
        arrived = (np.asarray(data[self._timestamp_row], dtype=np.float64) if self._timestamp_row is not None
                   else np.full(count, now))
        return Packet(np.ascontiguousarray(data[self._rows], dtype=np.float64) * VOLTS_PER_MICROVOLT, arrived)

    def stop(self) -> None:
        try:
            if self._started:
                self._shim.stop_stream()
            if self._shim.is_prepared():
                self._shim.release_session()
        except self._error_type:
            pass
        self._started = False


def _board_id(board: str, ids: Any) -> int:
    text = board.strip()
    if text.lstrip("-").isdigit():
        number = int(text)
        if number not in {member.value for member in ids}:
            raise SourceUsageError(f"BrainFlow knows no board number {number}")
        return number
    key = text.upper().replace("-", "_")
    for name in (key, f"{key}_BOARD"):
        if name in ids.__members__:
            return int(ids[name].value)
    known = sorted(name[:-6].lower() if name.endswith("_BOARD") else name.lower() for name in ids.__members__)
    raise SourceUsageError(f"BrainFlow knows no board {board!r}; some it knows: "
                           f"{', '.join(n for n in known if n in ('synthetic', 'cyton', 'ganglion', 'muse_s', 'muse_2', 'crown', 'unicorn'))}"
                           f" (any name of brainflow.BoardIds, without _BOARD, or its number)")


def _brainflow_message(error: Exception) -> str:
    return str(error).splitlines()[0] if str(error) else type(error).__name__


class PlaybackSource:
    """A recording (any format `quelvan analyze` reads) replayed at its rate times ``speed``: each read gives
    the samples whose time has come since the start, each arriving at its due time."""

    def __init__(self, recording: Any, channels: Sequence[str], *, speed: float = 1.0) -> None:
        self._recording = recording
        self.label = f"playback {recording.path.name}"
        self.fs = float(recording.fs)
        self.ch_names = [name.rstrip(".") or name for name in channels]
        self._channels = list(channels)
        self._speed = speed
        self._total: int = int(recording.sample_count)
        self._chunks: Optional[Iterator[npt.NDArray[np.float64]]] = None
        self._buffer = np.empty((0, len(channels)))
        self._given = 0
        self._start = 0.0

    def start(self) -> None:
        self._chunks = self._recording.chunks(self._channels, chunk_samples=int(10 * self.fs))
        self._start = time.time()

    def read(self) -> Packet:
        now = time.time()
        due = min(self._total, int(math.floor((now - self._start) * self.fs * self._speed)) + 1)
        wanted = max(0, due - self._given)
        while len(self._buffer) < wanted and self._chunks is not None:
            chunk = next(self._chunks, None)
            if chunk is None:
                self._chunks = None
                break
            self._buffer = np.concatenate([self._buffer, chunk])
        taken, self._buffer = self._buffer[:wanted], self._buffer[wanted:]
        indices = self._given + np.arange(len(taken))
        self._given += len(taken)
        return Packet(np.ascontiguousarray(taken.T), self._start + indices / (self.fs * self._speed))

    @property
    def finished(self) -> bool:
        """Every sample of the recording has been read."""
        return bool(self._given >= self._total)

    def stop(self) -> None:
        self._chunks = None


class LineSource:
    """CSV lines on a text stream, as `quelvan stream` reads them: one sample per line, a header line naming
    the columns (or a count of channels), values in volts or microvolts. A thread reads the lines as they
    arrive; bad lines are skipped and counted."""

    def __init__(self, stream: IO[str], fs: float, wanted: "int | tuple[str, ...]", *, units: str,
                 time_column: bool) -> None:
        self.label = "standard input"
        self.fs = float(fs)
        self._stream = stream
        self._wanted = wanted
        self._time_column = time_column
        self._scale = VOLTS_PER_MICROVOLT if units == "uV" else 1.0
        self._queue: "queue.Queue[Any]" = queue.Queue()
        self._ended = threading.Event()
        self.bad_lines = 0
        self.first_bad = 0
        self.ch_names: list[str] = ([str(i) for i in range(wanted)] if isinstance(wanted, int) else list(wanted))

    def start(self) -> None:
        threading.Thread(target=self._reader, name="quelvan-live-stdin", daemon=True).start()

    def _reader(self) -> None:
        from quelvan.cli.stream import BadLine, _Lines, _columns, _values
        from quelvan.io import sniff_csv_dialect

        lines = _Lines(self._stream)
        header: Optional[str] = None
        columns = None
        separator, decimal = ",", "."
        try:
            while True:
                try:
                    line = lines.next()
                except BadLine:
                    self._bad(lines.number)
                    continue
                if line is None:
                    break
                if not line.strip():
                    continue
                if columns is None:
                    dialect = sniff_csv_dialect([line] if header is None else [header, line])
                    if header is None and dialect.header:
                        header = line
                        continue
                    separator, decimal = dialect.separator, dialect.decimal
                    columns = _columns(self._wanted, None if header is None else dialect.split(header),
                                       self._time_column)
                    self.ch_names = columns.names
                if line == header:
                    self._bad(lines.number)
                    continue
                try:
                    values, _ = _values([c.strip().strip('"') for c in line.split(separator)], columns, decimal)
                except BadLine:
                    self._bad(lines.number)
                    continue
                self._queue.put((values, time.time()))
        except Exception as error:  # a header that names no wanted column, a stream that fails
            self._queue.put(error)
        finally:
            self._ended.set()

    def _bad(self, number: int) -> None:
        if not self.bad_lines:
            self.first_bad = number
        self.bad_lines += 1

    def read(self) -> Packet:
        rows, times = [], []
        while True:
            try:
                item = self._queue.get_nowait()
            except queue.Empty:
                break
            if isinstance(item, Exception):
                raise SourceError(str(item)) from None
            rows.append(item[0])
            times.append(item[1])
        width = len(self.ch_names)
        samples = np.asarray(rows, dtype=np.float64).reshape(len(rows), width if rows else width).T * self._scale
        return Packet(np.ascontiguousarray(samples), np.asarray(times, dtype=np.float64))

    @property
    def finished(self) -> bool:
        """The input ended and every sample was read."""
        return bool(self._ended.is_set() and self._queue.empty())

    def stop(self) -> None:
        pass


def open_playback(path: pathlib.Path, channels: Optional[Sequence[str]], **options: Any) -> Any:
    """The recording at ``path`` opened by the project's reader and its channels to replay (names as
    ``quelvan analyze`` takes them; None: all)."""
    from quelvan import io

    try:
        recording = io.open_recording(path, **options)
        names = recording.pick(channels) if channels is not None else list(recording.channel_names)
    except (io.ChannelNotFoundError, io.SamplingRateError, io.RecordingOptionError) as error:
        raise SourceUsageError(str(error)) from None
    except io.RecordingError as error:
        raise SourceError(str(error)) from None
    except OSError as error:
        raise SourceError(f"cannot read {path}: {error.strerror or error}") from None
    return recording, names
