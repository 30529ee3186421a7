"""`quelvan live`: a headset (any BrainFlow board), a replayed recording or standard input, analysed as the
samples arrive, with a live line on the terminal, a table, a FIF recording and a web page."""
from __future__ import annotations

import argparse
import contextlib
import json
import pathlib
import sys
import time
from typing import Any, Optional

from quelvan.cli.errors import RunError, UsageError, warn
from quelvan.cli.options import add_engine_options, engine_keywords, hertz, positive_integer, positive_seconds
from quelvan.cli.outputs import Outputs, add_overwrite_option, check_outputs

DESCRIPTION = """\
Analyses EEG as it arrives: every packet goes through the engine and the band-power analyser, and every
window's record goes to a compact line on the terminal, to the table (--out, one row per window written as
it goes), to a local web page (--serve) updated every window, and the raw samples to a FIF file (--record).

Sources: --board NAME reads a BrainFlow board (the [live] extra: pip install 'quelvan[live]') by its name in
brainflow.BoardIds without _BOARD (synthetic, cyton, ganglion, muse_s, ...) or its number, with the
connection options the board needs; BrainFlow's microvolts are converted to volts. --board synthetic needs no
hardware. --board playback FILE replays a recording (any format 'quelvan analyze' reads) at its rate (faster
with --speed). --stdin reads CSV lines as 'quelvan stream' does (--fs, --units, a header or a channel count).

Two channels make a bipolar engine (left, right), more a multi-channel engine; pick them with --bipolar or
--channels (a board's EEG channels by BrainFlow's names or numbers from 0). The run ends after --duration
seconds of samples, at the end of a replayed file or of standard input, on Ctrl-C or SIGTERM (the outputs are
completed then too, and the exit status is 0), or fails after --timeout seconds without samples (exit 1; the
outputs hold everything before)."""

EPILOG = """\
table columns: those of 'quelvan analyze', gap (1 when the samples of the window paused for 0.5 s or more
on their way: a board or link that lost time), then <channel>_alpha and <channel>_beta: each channel's newest
relative band power (8-13 and 13-30 Hz of 1-45 Hz, 2-s windows) from the band-power analyser. A replayed
recording gives the rows of 'quelvan analyze' on it at the same --total-power-threshold, however the samples
were split into packets.

examples: quelvan live --board synthetic --serve 8080
          quelvan live --board cyton --serial-port /dev/ttyUSB0 --bipolar O1 O2 --out session.csv
          quelvan live --board playback examples/data/S001R02_repaired60s.edf --bipolar O1 O2 --serve 8080"""


def add_parser(subparsers: Any) -> None:
    """Registers `live`."""
    parser = subparsers.add_parser(
        "live", help="analyse a headset (BrainFlow) live: a terminal line, a table and a web page",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    source = parser.add_argument_group("source (one of --board and --stdin)")
    choice = source.add_mutually_exclusive_group()
    choice.add_argument("--board", nargs="+", metavar=("NAME", "FILE"), default=None,
                        help="a BrainFlow board by name or number; 'playback FILE' replays a recording")
    choice.add_argument("--stdin", action="store_true", help="CSV lines on standard input, as 'quelvan stream'")
    for option, key, text in (("--serial-port", "serial_port", "the board's serial port (/dev/ttyUSB0)"),
                              ("--mac-address", "mac_address", "the board's Bluetooth address"),
                              ("--ip-address", "ip_address", "the board's IP address"),
                              ("--serial-number", "serial_number", "the board's serial number")):
        source.add_argument(option, dest=key, metavar=key.split("_")[-1].upper(), default=None, help=text)
    source.add_argument("--ip-port", dest="ip_port", type=positive_integer, metavar="PORT", default=None,
                        help="the board's IP port")
    source.add_argument("--speed", type=positive_seconds, metavar="X", default=1.0,
                        help="playback: replay X times faster than recorded (default 1)")
    source.add_argument("--fs", dest="sampling_rate", type=hertz, metavar="HZ", default=None,
                        help="--stdin: the sampling rate in Hz")
    source.add_argument("--units", choices=["V", "uV"], default="V", help="--stdin: units of the values (default V)")
    channels = source.add_mutually_exclusive_group()
    channels.add_argument("--bipolar", nargs=2, metavar=("LEFT", "RIGHT"), default=None,
                          help="a bipolar engine on these two channels")
    channels.add_argument("--channels", metavar="A,B,...", default=None,
                          help="the channels (names or numbers from 0; with --stdin also a count); default all")
    run = parser.add_argument_group("run")
    run.add_argument("--duration", type=positive_seconds, metavar="S", default=None,
                     help="stop after S seconds of samples (default: until Ctrl-C or the end of the source)")
    run.add_argument("--timeout", type=positive_seconds, metavar="S", default=5.0,
                     help="fail when the source sends nothing for S seconds (default 5)")
    run.add_argument("--calibrate", type=positive_integer, metavar="SECONDS", default=None,
                     help="calibrate on the first SECONDS of analysed windows")
    outputs = parser.add_argument_group("outputs")
    outputs.add_argument("--out", metavar="TABLE.csv", type=pathlib.Path, default=None,
                         help="the table of windows (CSV), with its settings in TABLE.csv.json")
    outputs.add_argument("--record", metavar="FILE.fif", type=pathlib.Path, default=None,
                         help="the raw samples in volts, as an MNE FIF file")
    outputs.add_argument("--serve", metavar="[HOST:]PORT", default=None,
                         help="serve the live page at http://HOST:PORT/ (host 127.0.0.1 unless given; port 0 "
                              "picks a free one)")
    outputs.add_argument("--quiet", action="store_true", help="no live line and no closing summary")
    add_overwrite_option(outputs)
    add_engine_options(parser)


def _check(args: argparse.Namespace) -> None:
    if args.board is None and not args.stdin:
        raise UsageError("give a source: --board NAME (synthetic needs no hardware), --board playback FILE, "
                         "or --stdin")
    if args.board is not None:
        name = args.board[0].lower()
        if name == "playback" and len(args.board) != 2:
            raise UsageError("--board playback takes the recording to replay: --board playback FILE")
        if name != "playback" and len(args.board) != 1:
            raise UsageError(f"--board {args.board[0]} takes no file (only --board playback FILE does)")
    if args.speed != 1.0 and (args.board is None or args.board[0].lower() != "playback"):
        raise UsageError("--speed is for --board playback FILE")
    if args.stdin and args.sampling_rate is None:
        raise UsageError("--stdin needs the sampling rate: --fs HZ")
    if not args.stdin and args.sampling_rate is not None:
        raise UsageError("--fs is for --stdin: a board and a recording state their own rate")
    if args.out is not None and args.out.suffix.lower() != ".csv":
        raise UsageError(f"--out {args.out.name}: live tables are CSV: name it .csv")
    if args.record is not None and not args.record.name.lower().endswith(".fif"):
        raise UsageError(f"--record {args.record.name}: the recording is a FIF file: name it .fif")
    if args.serve is not None:
        from quelvan.live.server import parse_address

        try:
            parse_address(args.serve)
        except ValueError as error:
            raise UsageError(f"--serve {error}") from None
    if args.bipolar is not None and args.bipolar[0].strip().lower() == args.bipolar[1].strip().lower():
        raise UsageError(f"--bipolar needs two different channels, not {args.bipolar[0]} twice")


def _wanted(args: argparse.Namespace) -> Optional[list[str]]:
    if args.bipolar is not None:
        return list(args.bipolar)
    if args.channels is not None:
        names = [name.strip() for name in args.channels.split(",")]
        if not all(names):
            raise UsageError(f"--channels {args.channels!r} is not a comma-separated list of channels")
        return names
    return None


def _source(args: argparse.Namespace) -> Any:
    from quelvan.live import sources

    wanted = _wanted(args)
    if args.stdin:
        if wanted is None:
            raise UsageError("--stdin needs its channels: --channels N (a count) or names of the header's "
                             "columns (--channels A,B or --bipolar LEFT RIGHT)")
        count = wanted[0] if len(wanted) == 1 and wanted[0].isdigit() else None
        return sources.LineSource(sys.stdin, args.sampling_rate, int(count) if count else tuple(wanted),
                                  units=args.units, time_column=False)
    name = args.board[0]
    if name.lower() == "playback":
        path = pathlib.Path(args.board[1])
        recording, names = sources.open_playback(path, wanted)
        return sources.PlaybackSource(recording, names, speed=args.speed)
    parameters = {key: getattr(args, key) for key in ("serial_port", "mac_address", "ip_address",
                                                      "serial_number", "ip_port")}
    return sources.BoardSource(name, wanted, parameters)


def _engine(args: argparse.Namespace, fs: float, width: int, bipolar: bool) -> Any:
    from quelvan.cli.analysis import LOWEST_RATE_HZ, band_rate_reason, make_engine

    if fs != int(fs):
        raise RunError(f"the source samples at {fs:g} Hz: the engine takes a whole number of Hz")
    if fs < LOWEST_RATE_HZ:
        raise RunError(f"the source samples at {fs:g} Hz: {band_rate_reason()}")
    keywords = engine_keywords(args)
    if bipolar:
        keywords["bipolar"] = True
    else:
        keywords.update(bipolar=False, channel_count=width)
    return make_engine(int(fs), keywords, args.calibrate, "live")


def run(args: argparse.Namespace) -> int:
    """Runs `live`; returns the exit status."""
    from quelvan.cli import _Terminated
    from quelvan.cli.analysis import BANDS
    from quelvan.live import sources
    from quelvan.live.session import (Recorder, Session, Stalled, TableWriter, TerminalLine, flatten,
                                      latency_summary, table_columns)

    _check(args)
    inputs = [pathlib.Path(args.board[1])] if args.board is not None and len(args.board) == 2 else []
    sidecar = None if args.out is None else args.out.with_name(args.out.name + ".json")
    check_outputs([("--out", args.out), ("--out", sidecar), ("--record", args.record)], inputs,
                  overwrite=args.overwrite)
    try:
        source = _source(args)
    except sources.SourceUsageError as error:
        raise UsageError(str(error)) from None
    except sources.SourceError as error:
        raise RunError(str(error)) from None
    # A board's channels are known before it starts; standard input's once its first lines are read.
    width = len(source.ch_names)
    bipolar = width == 2
    if args.bipolar is not None and not bipolar:
        raise UsageError("--bipolar needs two channels")
    engine = _engine(args, source.fs, width, bipolar)
    import quelvan

    sides = ["left", "right"] if bipolar else list(source.ch_names)
    page = None
    if args.serve is not None:
        from quelvan.live.server import LivePage, parse_address

        host, port = parse_address(args.serve)
        config = {"title": f"{source.label}, {source.fs:g} Hz, {', '.join(source.ch_names[:8])}"
                           + (", ..." if width > 8 else ""),
                  "sides": sides, "channels": list(source.ch_names), "bands": list(BANDS)}
        try:
            page = LivePage(host, port, config)
        except OSError as error:
            raise RunError(f"--serve {args.serve}: cannot listen there: {error.strerror or error}") from None
    interactive = sys.stderr.isatty() and not args.quiet
    line = TerminalLine(sys.stderr, sides, source.ch_names) if interactive else None
    failure: Optional[BaseException] = None
    totals = None
    with contextlib.ExitStack() as stack:
        stack.enter_context(engine)
        outputs = stack.enter_context(Outputs())
        consumers = []
        if args.out is not None:
            handle = stack.enter_context(open(outputs.stage(args.out), "w", encoding="utf-8", newline=""))
            writer = TableWriter(handle, table_columns(list(quelvan.WINDOW_DTYPE.names or ()), sides, bipolar,
                                                        source.ch_names))

            def write_row(record: dict[str, Any]) -> None:
                writer.write(flatten(record))
                writer.flush()
            consumers.append(write_row)
        if page is not None:
            consumers.append(page.publish)
        if line is not None:
            consumers.append(line.show)
        recorder = Recorder(source.fs, source.ch_names) if args.record is not None else None
        session = Session(source, engine, sides, bipolar, consumers, recorder=recorder, timeout=args.timeout,
                          duration=args.duration)
        if page is not None:
            page.start()
            if not args.quiet:
                print(f"live page: {page.url}", file=sys.stderr, flush=True)
        try:
            source.start()
        except sources.SourceError as error:
            raise RunError(str(error)) from None
        try:
            totals = session.run()
        except (KeyboardInterrupt, _Terminated) as stop:
            session.totals.stop_reason = "Ctrl-C" if isinstance(stop, KeyboardInterrupt) else "SIGTERM"
            totals = session.totals
        except Stalled as error:
            failure = RunError(f"{error}: check the board's power and connection (--timeout S waits longer)")
            totals = session.totals
            session.totals.stop_reason = str(error)
        except sources.SourceError as error:
            failure = RunError(str(error))
            totals = session.totals
            session.totals.stop_reason = str(error)
        except quelvan.QuelvanError as error:
            failure = RunError(f"the engine refused the samples: {error.message}")
            totals = session.totals
            session.totals.stop_reason = failure.args[0]
        finally:
            source.stop()
            if line is not None:
                line.close()
            if page is not None:
                page.end(session.totals.stop_reason or "the run stopped")
        if recorder is not None:
            recorder.save(outputs.stage(args.record))
        if sidecar is not None:
            _write_sidecar(outputs.stage(sidecar), args, source, engine, bipolar, totals)
    if page is not None:
        page.close(linger=0.2)
    if isinstance(source, sources.LineSource) and source.bad_lines:
        warn(f"{source.bad_lines} bad input line{'s' if source.bad_lines > 1 else ''} skipped "
             f"(the first: line {source.first_bad})")
    if not args.quiet and totals is not None:
        seconds = totals.samples / source.fs
        print(f"{source.label}: {seconds:.1f} s, {totals.windows} windows; stopped by {totals.stop_reason}; "
              f"sample to record: {latency_summary(totals.latencies_ms)}", file=sys.stderr, flush=True)
    if failure is not None:
        raise failure
    return 0


def _write_sidecar(path: pathlib.Path, args: argparse.Namespace, source: Any, engine: Any, bipolar: bool,
                   totals: Any) -> None:
    from quelvan.engine import SETTER_DEFAULTS

    # The sidecar's engine object keeps the command's own names (the rate as "sampling_rate").
    settings = {("sampling_rate" if key == "fs" else key): value for key, value in engine.settings.items()
                if key not in SETTER_DEFAULTS}
    document = {
        "source": source.label,
        "sampling_rate": source.fs,
        "mode": "bipolar" if bipolar else "multi-channel",
        "channels": list(source.ch_names),
        "engine": settings,
        "calibrate_s": args.calibrate,
        "samples": totals.samples,
        "windows": totals.windows,
        "stopped_by": totals.stop_reason,
        "written": time.strftime("%Y-%m-%dT%H:%M:%S%z"),
    }
    path.write_text(json.dumps(document, indent=2, default=str) + "\n", encoding="utf-8")
