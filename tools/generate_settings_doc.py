#!/usr/bin/env python3
"""Writes docs/settings.md from the package's table of parameters (quelvan._params) and the library's table of
settings (QuelvanGetSettingBounds), so that the document states each range as the library checks it.

Run with the package installed (tools/setup-python.sh):

    .venv/bin/python tools/generate_settings_doc.py            # writes docs/settings.md
    .venv/bin/python tools/generate_settings_doc.py --check    # exit 1 when docs/settings.md differs

python/tests/test_settings_doc.py fails when the file differs from what this writes.
"""
from __future__ import annotations

import argparse
import pathlib
import sys
from typing import List

import quelvan
from quelvan import _core
from quelvan._params import PARAMETERS, Parameter, format_range, setting_bounds

DOCUMENT = pathlib.Path(__file__).resolve().parents[1] / "docs" / "settings.md"
#: The rates of the table of recommended values, in Hz.
RATES = (128, 160, 250, 256, 500, 1000)
RECORDS = (
    ("MathLibSetting", "rate, windows, mode"),
    ("ArtifactDetectSetting", "the detectors"),
    ("MentalAndSpectralSetting", "smoothing"),
)

INTRODUCTION = """\
# Settings of the engine

<!-- Written by tools/generate_settings_doc.py from the package's table of parameters (quelvan/_params.py)
     and the library's QuelvanGetSettingBounds: edit those, then run the generator. -->

An engine is made from three C records (`createMathLib(MathLibSetting, ArtifactDetectSetting,
MentalAndSpectralSetting, &status)`) or from the keywords of `quelvan.Engine(fs, ...)`, which fill
the same records; a few more settings are changed on a running engine. The library checks every record when
the engine is made and refuses one that breaks a rule with code 1 and "Wrong settings for MathLibSetting!",
"Wrong settings for ArtifactDetectSetting!" or "Wrong settings for Mental & Spectral Settings" (checked in that
order); the package raises `quelvan.SettingError` (a `ValueError` and a `quelvan.QuelvanError` with that code
and message) naming the keyword, its value and the allowed range. What each output means is in
[outputs.md](outputs.md).

A C host can read these rules as data instead of restating them: `QuelvanGetSettingBounds(index, &bounds,
&status)` gives, for index 0 up to the last, a record's field (or the calibration length), its rule in words
and its lowest and highest value; `QuelvanCheckMathLibSettings` makes createMathLib's check without building
anything and names the first broken field with its bounds among the other fields (`fftWindow` at 250 Hz:
250..2000); `QuelvanGetFftLength` gives the FFT length of a window. The "allowed" columns below are the
library's own words.

## The settings records
"""

RUNNING = """\
## Settings of a running engine

| Python | C | meaning | default |
| --- | --- | --- | --- |
| `calibrate(seconds)` | `MathLibSetCallibrationLength(seconds)` then `MathLibStartCalibration` | calibrate on the next `seconds × wps` analysed windows; seconds {calibration} (else code 1 "Wrong calibration length!") | 8 s |
| `set_mental_estimation_mode(on)` | `MathLibSetMentalEstimationMode` | the instant levels' formulas (outputs.md, section 6) | off |
| `set_priority_side(side)` | `MathLibSetPrioritySide` | 0 or 1: that side is analysed whenever it is clean; `None` (C: any other value, 2 by default): none | none |
| `set_skip_windows_after_artifact(n)` | `MathLibSetSkipWinsAfterArtifact` | bipolar: windows held after an unusable stretch | 10 |
| `set_normalization_by_band_width(on)` | `MathLibSetSpectNormalizationByBandsWidth` | divide each band sum by its width | on |
| `set_normalization_by_weights(on)`, `set_band_weights(...)` | `MathLibSetSpectNormalizationByCoeffs`, `MathLibSetWeightsForSpectra` | divide by weights instead (only while the width normalisation is off); weights 0 or 1e-12 and more, finite | off; 1 each |
| `set_squared_spectrum(on)` | `MathLibSetSquaredSpectrum` | band sums of power (on) or of amplitudes | on |
| `set_band_mask(...)` | `MathLibSetZeroSpectWaves` | read out only the kept bands, renormalised; keeping delta switches the high-pass to 1.32 Hz, keeping gamma the low-pass to 50 Hz | off |
| `set_window_function(name)` | `MathLibSetHammingWinSpect`, `MathLibSetHanningWinSpect` | switch a window function on for good (see the header's "Window functions") | – |
"""

WHY = """\
Why these:

- **`windows_per_second`**: the largest value from 25 down to 5 that divides the rate, so that windows are
  exactly `1 / wps` s apart (at 160 Hz, 25 would step by 6 samples, 26.7 windows a second, and every "per
  second" average would span 0.94 s). The C demo (`examples/quelvan_demo.c`) uses the same rule.
- **`window_seconds` 2**: a frequency resolution of about 0.5 Hz, enough to separate the bands (the FFT pads
  the window to the next power of two, so the bins are `fs / N` apart: 0.49 Hz at 250 Hz, 0.31 Hz at 160 Hz).
- **`rate_matched_filters` on** at any rate other than 250 Hz: with the fixed chain a 128 Hz engine high-passes
  at 3.4 Hz and low-passes at 15.4 Hz (beta and gamma are gone), a 1000 Hz engine high-passes at 26.5 Hz (alpha
  is gone). At 250 Hz the two chains are the same filters.
- **`quality_history` = `wps`**: the quality reacts within one second.
- **`detect_by_total_power` on, `total_power_threshold` 72 × √(window seconds)**, rounded (102 for 2-s
  windows at any rate; 72 for 1 s, 144 for 4 s): the total power grows with the square root of the window
  length and hardly depends on the rate, and at 72 × √s the quality stays at 100 on clean EEG of an OpenBCI
  Cyton-like headset and falls on blinks and jaw clenches at every rate from 128 to 1000 Hz and window of 1, 2
  or 4 s ([outputs.md](outputs.md#recommended-threshold) has the measurement). Without
  `detect_by_total_power` the threshold does not reach the detectors and the quality is 100 on any EEG;
  judging by beta power instead also counts windows of beta power below 100 µV² as artifacts. For a headset
  with a higher noise floor, such as the one of the bundled PhysioNet recordings, use about 1.2 × the median
  total power of its clean EEG (about 235 for 2-s windows, 270 at 160 Hz).

In C, the 250 Hz column is

```c
MathLibSetting setting = {{250, {wps}, {fft_window}, {skip}, true, 2, 0}};           /* rate, wps, fftWindow, skip, bipolar, channels, analysis channel */
ArtifactDetectSetting artifacts = {{{amplitude}, {bad}, {band}, {total}, {sequence}, true, false, true, {history}}};  /* detection by total power, threshold {total} */
MentalAndSpectralSetting averaging = {{{mental}, {spectral}}};
```

followed by `MathLibSetRateMatchedFilters(engine, true, &status)` at other rates.
"""


def _cell(text: str) -> str:
    return text.replace("|", "\\|")


def _option(parameter: Parameter) -> str:
    if not parameter.option:
        return "–"
    if parameter.type == "bool":
        return f"`{parameter.option_name}`, `--no-{parameter.option_name[2:]}`"
    return f"`{parameter.option_name}`"


def _records() -> List[str]:
    lines: List[str] = []
    for record, title in RECORDS:
        lines += ["", f"### `{record}`: {title}", "",
                  "| Python keyword | command option | C field | meaning | unit | allowed (and the library's rule) | "
                  "default |",
                  "| --- | --- | --- | --- | --- | --- | --- |"]
        for parameter in PARAMETERS:
            bounds = parameter.bounds
            if parameter.keyword == "window" and record == "ArtifactDetectSetting":
                field = "`useHanning` (`'hann'`), `useHamming` (`'hamming'`), both false (`None`)"
                rule = "; ".join(f"{b.field}: {b.rule}" for (r, f), b in setting_bounds().items()
                                 if r == record and f in ("useHanning", "useHamming"))
            elif bounds is None or bounds.record != record:
                continue
            else:
                field = f"`{bounds.field}`"
                rule = parameter.allowed if parameter.via is not None else f"{parameter.allowed} ({bounds.rule})"
            lines.append("| " + " | ".join(_cell(cell) for cell in (
                f"`{parameter.keyword}`", _option(parameter), field, parameter.description, parameter.units or "–",
                rule, parameter.default)) + " |")
    lines += ["", "### Keywords applied by setters at creation (Engine.settings follows every setter)", "",
              "| Python keyword | command option | C export | meaning | default |", "| --- | --- | --- | --- | --- |"]
    for parameter in PARAMETERS:
        if parameter.field is None and parameter.c_name.startswith("MathLib"):
            lines.append("| " + " | ".join(_cell(cell) for cell in (
                f"`{parameter.keyword}`", _option(parameter), f"`{parameter.c_name}`", parameter.description,
                parameter.default + " (C: off)" if parameter.keyword == "rate_matched_filters" else parameter.default,
            )) + " |")
    return lines


def _recommended() -> List[str]:
    defaults = {rate: quelvan.engine_defaults(rate) for rate in RATES}
    lines = ["", "## Recommended values", "",
             "`quelvan.engine_defaults(rate)` gives the keywords the package uses when they are left out; "
             "`quelvan analyze`", "and `quelvan stream` use them too:", "",
             "| keyword | " + " | ".join(f"{rate} Hz" for rate in RATES) + " |",
             "| --- |" + " --- |" * len(RATES)]

    def row(name: str, cells: List[object]) -> None:
        lines.append(f"| {name} | " + " | ".join(str(cell) for cell in cells) + " |")

    for keyword in defaults[RATES[0]]:
        if keyword == "window_seconds":
            samples = {rate: round(defaults[rate]["window_seconds"] * rate) for rate in RATES}
            row("`window_seconds` (`fftWindow`)", [f"{defaults[r]['window_seconds']} ({samples[r]})" for r in RATES])
            row("window step (samples)", [r // defaults[r]["windows_per_second"] for r in RATES])
            row("FFT length (`QuelvanGetFftLength`)", [_core.fft_length(samples[r]) for r in RATES])
        else:
            row(f"`{keyword}`", [defaults[r][keyword] for r in RATES])
    return lines


def render() -> str:
    calibration = setting_bounds()[("MathLibSetCallibrationLength", "seconds")]
    at250 = quelvan.engine_defaults(250)
    why = WHY.format(wps=at250["windows_per_second"], fft_window=round(at250["window_seconds"] * 250),
                     skip=at250["skip_seconds"], amplitude=at250["amplitude_threshold"],
                     bad=at250["bad_samples_percent"], band=at250["band_power_threshold"],
                     total=at250["total_power_threshold"], sequence=at250["sequence_seconds"],
                     history=at250["quality_history"], mental=at250["mental_average_seconds"],
                     spectral=at250["spectral_average_seconds"])
    parts = [INTRODUCTION.rstrip("\n"), "", "`fs` is the sampling rate, `wps` the windows per second.",
             *_records(), "", RUNNING.format(calibration=format_range(calibration)).rstrip("\n"),
             *_recommended(), "", why.rstrip("\n")]
    return "\n".join(parts) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with docs/settings.md instead of writing")
    parser.add_argument("--out", type=pathlib.Path, default=DOCUMENT, help="where to write (default docs/settings.md)")
    args = parser.parse_args()
    text = render()
    if args.check:
        same = args.out.is_file() and args.out.read_text(encoding="utf-8") == text
        if not same:
            print(f"{args.out} differs from what tools/generate_settings_doc.py writes: run it", file=sys.stderr)
        return 0 if same else 1
    temporary = args.out.with_name(args.out.name + ".tmp")
    temporary.write_text(text, encoding="utf-8")
    temporary.replace(args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
