"""`quelvan analyze`: one recording in, a table of windows, a figure and a summary out."""
from __future__ import annotations

import argparse
import dataclasses
import json
import pathlib
import sys
from typing import Any

from quelvan.cli.analysis import (TableWriter, add_resample_option, analyze_file, annotate_file,
                                  check_annotations_path, check_table_path, format_summary, progress_bar,
                                  sidecar_path, write_annotations, write_sidecar)
from quelvan.cli.options import add_analysis_options, analysis_options
from quelvan.cli.outputs import Outputs, add_overwrite_option, check_outputs

DESCRIPTION = """\
Analyses one EEG recording with the engine and reports every window: the band fractions, the relaxation
and attention levels, the artifact flags and the quality of each side or channel.

Reads EDF, BDF, GDF, BrainVision (.vhdr), EEGLAB (.set) and FIF through MNE, CSV (a header line; a time
column such as time_s and one column per channel; --fs when there is no time column; --units; separated by
commas, semicolons or tabs, with a decimal point or comma; a table without a header, as BrainFlow writes
it, has the columns 0, 1, ... and needs --fs) and OpenBCI GUI text files (channels EXG0, EXG1, ...). Long
recordings are read and pushed in chunks; 'quelvan info' lists a recording's channels.

The table streams to disk as the windows are analysed (memory stays bounded however long the recording),
with a JSON sidecar TABLE.json describing it: the settings, the library's and packages' versions, the
input file and its channels, and the command line. The figure shows each pixel column's mean within its
min-max envelope, so a day-long recording draws as readably as a minute.

The table, its sidecar and the figure never replace the recording, nor an existing file unless --overwrite is given;
they are written whole under temporary names and put in place at the end. A run whose results would mean
nothing (no analysed window, a rate too low for the bands) fails with the reason."""

EPILOG = """\
table columns: end_sample, time (s, on the recording's axis), state (0 empty, 1 analysed, 2 held, 3 gap:
the window overlaps NaN samples or an MNE bad annotation), source (analysed side or
channel, -1 none), flags (1 left / analysis channel, 2 right, 4 unusable, 8 artifacted sequence), delta,
theta, alpha, beta, gamma (band fractions), rel_beta, rel_alpha (attention and relaxation relative to the
calibration, %), inst_beta, inst_alpha (instant attention and relaxation, %), source_channel, then
left_channel, right_channel, quality_left, quality_right (bipolar) or quality_<channel> (multi-channel).

example: quelvan analyze examples/data/S001R02_repaired60s.edf --bipolar O1 O2 --out out/s001r02.csv \\
             --plot out/s001r02.png"""


def add_parser(subparsers: Any) -> None:
    """Registers `analyze`."""
    parser = subparsers.add_parser(
        "analyze", help="analyse a recording: a table of windows, a figure and a summary",
        description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("recording", metavar="RECORDING", type=pathlib.Path, help="the recording's file")
    outputs = parser.add_argument_group("outputs")
    outputs.add_argument("--out", metavar="TABLE", type=pathlib.Path, default=None,
                         help="write the table of windows: .csv, .tsv, .json, or .parquet (needs pyarrow); "
                              "with its description in TABLE.json")
    outputs.add_argument("--plot", metavar="PICTURE", type=pathlib.Path, default=None,
                         help="draw the figure: .png, .svg or .pdf")
    outputs.add_argument("--annotations", metavar="FILE", type=pathlib.Path, default=None,
                         help="write each channel's artifacts as MNE annotations (BAD_amplitude, BAD_flat, "
                              "BAD_spectral, on the recording's time axis): .csv, .txt or -annot.fif")
    outputs.add_argument("--json", action="store_true",
                         help="print the summary as one JSON object instead of text")
    outputs.add_argument("--quiet", action="store_true", help="print no summary")
    add_overwrite_option(outputs)
    add_analysis_options(parser)
    add_resample_option(parser)


def run(args: argparse.Namespace) -> int:
    """Runs `analyze`; returns the exit status."""
    options = dataclasses.replace(analysis_options(args), resample=args.resample)
    bar = progress_bar(sys.stderr.isatty())
    try:
        result, annotations = _analyze(args, options, bar)
    finally:
        if bar is not None:
            bar.close()
    if args.json:
        report = dict(result.summary)
        report.update(table=str(args.out) if args.out else None, figure=str(args.plot) if args.plot else None,
                      annotations=str(args.annotations) if args.annotations else None)
        print(json.dumps(report))
    elif not args.quiet:
        print(format_summary(result.summary))
        if args.out is not None:
            print(f"table: {args.out}")
        if args.plot is not None:
            print(f"figure: {args.plot}")
        if args.annotations is not None:
            print(f"annotations: {args.annotations} ({len(annotations) if annotations is not None else 0})")
    return 0


def _analyze(args: argparse.Namespace, options: Any, bar: Any) -> tuple[Any, Any]:
    """Analyses the recording into the outputs asked for; returns the result and the annotations (or None)."""
    # Refuse outputs that cannot or must not be written before the work.
    sidecar = None
    if args.out is not None:
        check_table_path(args.out)
        sidecar = sidecar_path(args.out)
    if args.plot is not None:
        from quelvan.cli.plot import check_figure_path

        check_figure_path(args.plot)
    if args.annotations is not None:
        check_annotations_path(args.annotations)
    check_outputs([("--out", args.out), ("--out (its sidecar)", sidecar), ("--plot", args.plot),
                   ("--annotations", args.annotations)], [args.recording], overwrite=args.overwrite)
    with Outputs() as outputs:
        writer = TableWriter(outputs.stage(args.out)) if args.out is not None else None
        try:
            pixels = None
            if args.plot is not None:
                from quelvan.cli.plot import PIXELS

                pixels = PIXELS
            result = analyze_file(args.recording, options, sink=None if writer is None else writer.write, bar=bar,
                                  pixels=pixels)
        finally:
            if writer is not None:
                writer.close()
        if bar is not None:
            bar.set_description_str("writing")
        if sidecar is not None:
            write_sidecar(outputs.stage(sidecar), args.out, args.recording, options, result)
        if args.plot is not None:
            from quelvan.cli.plot import draw_figure

            draw_figure(result, outputs.stage(args.plot))
        annotations = None
        if args.annotations is not None:
            annotations = annotate_file(args.recording, options, result.summary["total_power_threshold"])
            write_annotations(annotations, outputs.stage(args.annotations))
    return result, annotations
