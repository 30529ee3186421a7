"""The recording's own quality threshold, units, gaps and the recording's time axis."""
from __future__ import annotations

import warnings
from typing import Any

import numpy as np
import pandas as pd
import pytest

import quelvan
from quelvan.threshold import AUTO_FACTOR, CLEAN_FACTOR, auto_total_power_threshold, threshold_from_powers

RATE = 250
WINDOW = 2 * RATE  # the default 2-s window, in samples


def eeg(seconds: float, channels: int = 2, scale: float = 1.0, seed: int = 0) -> np.ndarray:
    """EEG-like volts: 10 Hz alpha and noise, tens of microvolts."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    alpha = 15e-6 * np.sin(2 * np.pi * 10 * t)[:, None]
    return scale * (alpha + rng.normal(0, 10e-6, (len(t), channels)))


def test_threshold_from_powers_is_a_multiple_of_the_clean_looking_median() -> None:
    # 20 clean windows around 100 and 10 artifacts far above: the artifacts are left out of the median.
    clean = np.linspace(90, 110, 20)
    powers = np.concatenate([clean, np.full(10, 1000.0)])
    expected = round(AUTO_FACTOR * float(np.median(clean)))
    assert threshold_from_powers(powers, RATE, WINDOW) == expected
    assert CLEAN_FACTOR * np.median(powers) < 1000  # the premise: the artifacts are above the cut
    # too few windows, or only flat ones: the fixed rule of the window length
    fixed = quelvan.engine_defaults(RATE)["total_power_threshold"]
    assert threshold_from_powers(np.array([100.0, 100.0]), RATE, WINDOW) == fixed
    assert threshold_from_powers(np.zeros(50), RATE, WINDOW) == fixed


def test_auto_threshold_follows_the_recordings_amplitude() -> None:
    # Total power is a sum of amplitudes: three times the signal, three times the threshold, same quality.
    small = quelvan.analyze(eeg(40), RATE, axis=0)
    large = quelvan.analyze(eeg(40, scale=3.0), RATE, axis=0)
    low, high = small.attrs["settings"]["total_power_threshold"], large.attrs["settings"]["total_power_threshold"]
    assert high == pytest.approx(3 * low, rel=0.02)
    analysed = small["state"] == 1
    assert np.median(small.loc[analysed, "quality_left"]) >= 90
    assert np.median(large.loc[analysed, "quality_left"]) >= 90
    fixed = quelvan.analyze(eeg(40, scale=3.0), RATE, axis=0, total_power_threshold=low)
    assert np.median(fixed.loc[analysed, "quality_left"]) < 50  # a number is still taken as given


def test_engine_auto_warms_up_then_analyses_as_with_the_measured_threshold() -> None:
    samples = eeg(30)
    with quelvan.Engine(RATE, total_power_threshold="auto") as engine:
        assert engine.settings["total_power_threshold"] == "auto"
        early = [engine.push(samples[i:i + RATE], axis=0) for i in range(0, 19 * RATE, RATE)]
        assert all(len(rows) == 0 for rows in early) and engine.warming_up
        assert engine.pushed == 19 * RATE
        late = [engine.push(samples[i:i + RATE], axis=0) for i in range(19 * RATE, len(samples), RATE)]
        threshold = engine.settings["total_power_threshold"]
    assert not isinstance(threshold, str)
    assert threshold == auto_total_power_threshold([samples[:20 * RATE]], RATE, WINDOW)
    with quelvan.Engine(RATE, total_power_threshold=threshold) as fixed:
        expected = fixed.push(samples, axis=0)
    np.testing.assert_array_equal(np.concatenate(late), expected)


def test_engine_end_warmup_analyses_what_was_pushed() -> None:
    samples = eeg(8)
    with quelvan.Engine(RATE, total_power_threshold="auto") as engine:
        engine.calibrate(2)  # replayed on the engine made after the warm-up
        assert len(engine.push(samples, axis=0)) == 0
        rows = engine.end_warmup()
        assert not engine.warming_up and len(rows) > 0
        assert engine.calibration().percent > 0
        assert len(engine.end_warmup()) == 0
    with pytest.raises(ValueError, match="auto"):
        quelvan.Engine(RATE, total_power_threshold="automatic")


@pytest.mark.parametrize("call", ["analyze", "push"])
def test_microvolts_passed_as_volts_warn_once(call: str) -> None:
    microvolts = eeg(12) * 1e6
    with pytest.warns(UserWarning, match='units="uV"') as record:
        if call == "analyze":
            quelvan.analyze(microvolts, RATE, axis=0, total_power_threshold=102)
        else:
            with quelvan.Engine(RATE) as engine:
                engine.push(microvolts[:RATE], axis=0)
                engine.push(microvolts[RATE:], axis=0)
    assert len([w for w in record if "implausible" in str(w.message)]) == 1
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        # volts with electrode offsets of tens of millivolts (as OpenBCI boards give them) are plausible
        quelvan.analyze(eeg(12) + np.array([0.05, -0.03]), RATE, axis=0, total_power_threshold=102)
        given = quelvan.analyze(microvolts, RATE, axis=0, units="uV", total_power_threshold=102)
        with quelvan.Engine(RATE) as engine:
            pushed = engine.push(microvolts, units="uV", axis=0)
    expected = quelvan.analyze(eeg(12), RATE, axis=0, total_power_threshold=102)
    # equal up to rounding (x 1e6 x 1e-6 is not always x)
    pd.testing.assert_frame_equal(given, expected)
    with quelvan.Engine(RATE) as engine:
        pd.testing.assert_frame_equal(pd.DataFrame(pushed), pd.DataFrame(engine.push(eeg(12), axis=0)))
    with pytest.raises(ValueError, match="units"):
        quelvan.analyze(microvolts, RATE, axis=0, units="mV")


def _parts_separately(samples: np.ndarray, gap: tuple[int, int], threshold: int) -> pd.DataFrame:
    """The rows of the two stretches analysed as separate recordings, on the recording's sample axis."""
    first = quelvan.analyze(samples[:gap[0]], RATE, axis=0, total_power_threshold=threshold)
    second = quelvan.analyze(samples[gap[1]:], RATE, axis=0, total_power_threshold=threshold)
    second["end_sample"] += gap[1]
    second["time"] = second["end_sample"] / RATE
    second = second[second["end_sample"] - WINDOW >= gap[1]]  # windows that do not reach back into the gap
    return pd.concat([first, second], ignore_index=True)


def _check_gap(table: pd.DataFrame, samples: np.ndarray, gap: tuple[int, int]) -> None:
    threshold = table.attrs["settings"]["total_power_threshold"]
    ends = table["end_sample"].to_numpy()
    overlapping = (ends > gap[0]) & (ends - WINDOW < gap[1])
    assert np.all(table.loc[overlapping, "state"] == quelvan.GAP)
    assert not np.any(table.loc[~overlapping, "state"] == quelvan.GAP)
    assert table.loc[overlapping, "alpha"].isna().all()
    # analysis resumes after the gap
    assert np.any((table["state"] == 1) & (ends > gap[1] + 4 * RATE))
    outside = table[~overlapping].reset_index(drop=True)
    pd.testing.assert_frame_equal(outside, _parts_separately(samples, gap, threshold), check_like=True)


def test_a_nan_stretch_is_a_gap() -> None:
    samples = eeg(60)
    gap = (20 * RATE, 30 * RATE)
    holed = samples.copy()
    holed[gap[0]:gap[1], 1] = np.nan  # one side is enough
    _check_gap(quelvan.analyze(holed, RATE, axis=0), samples, gap)


def _raw(samples: np.ndarray, names: list[str]) -> Any:
    mne = pytest.importorskip("mne")
    info = mne.create_info(names, RATE, "eeg")
    return mne.io.RawArray(samples.T, info, verbose=False)


def test_a_bad_annotation_is_a_gap_unless_annotations_are_kept() -> None:
    samples = eeg(60)
    raw = _raw(samples, ["O1", "O2"])
    raw.set_annotations(raw.annotations.__class__(onset=[20.0], duration=[10.0], description=["BAD_movement"]))
    table = quelvan.analyze_raw(raw)
    _check_gap(table, samples, (20 * RATE, 30 * RATE))
    kept = quelvan.analyze_raw(raw, reject_by_annotation=False)
    assert not np.any(kept["state"] == quelvan.GAP)


def test_bad_channels_are_left_out_unless_picked_by_name() -> None:
    raw = _raw(eeg(12, channels=3), ["O1", "Oz", "O2"])
    raw.info["bads"] = ["Oz"]
    assert quelvan.analyze_raw(raw, total_power_threshold=102).attrs["channels"] == ["O1", "O2"]
    picked = quelvan.analyze_raw(raw, picks=["O1", "Oz"], total_power_threshold=102)
    assert picked.attrs["channels"] == ["O1", "Oz"]
    assert {"quality_O1", "quality_Oz"} <= set(picked.columns)


def test_times_are_on_the_recordings_axis() -> None:
    samples = eeg(30)
    raw = _raw(samples, ["O1", "O2"])
    table = quelvan.analyze_raw(raw, start=10, total_power_threshold=102)
    assert table["time"].iloc[0] == pytest.approx(12.0)
    whole = quelvan.analyze(samples[10 * RATE:], RATE, axis=0, total_power_threshold=102)
    np.testing.assert_array_equal(table["end_sample"], whole["end_sample"] + 10 * RATE)
    np.testing.assert_array_equal(table["quality_left"], whole["quality_left"])


@pytest.mark.parametrize("meas_date", [None, "2020-01-01"])
def test_annotate_covers_a_flat_electrode_and_bursts_on_their_channels(meas_date: str | None) -> None:
    mne = pytest.importorskip("mne")
    import datetime

    samples = eeg(80, channels=3)
    flat, bursts = (20 * RATE, 30 * RATE), [(40 * RATE, 44 * RATE), (55 * RATE, 59 * RATE)]
    samples[flat[0]:flat[1], 0] = samples[flat[0], 0]
    t = np.arange(4 * RATE) / RATE
    for a, b in bursts:
        samples[a:b, 1] += 300e-6 * np.sin(2 * np.pi * 20 * t)
    info = mne.create_info(["Fz", "Cz", "Pz"], RATE, "eeg")
    raw = mne.io.RawArray(samples.T, info, first_samp=5 * RATE, verbose=False)
    if meas_date is not None:
        raw.set_meas_date(datetime.datetime.fromisoformat(meas_date).replace(tzinfo=datetime.timezone.utc))
    annotations = quelvan.annotate(raw)
    raw.set_annotations(raw.annotations + annotations)
    # Which samples each channel's annotations cover, read back through MNE.
    covered = {name: np.zeros(len(samples), bool) for name in info["ch_names"]}
    kinds = {name: set() for name in info["ch_names"]}
    for annotation in raw.annotations:
        start = int(round((annotation["onset"] - raw.first_time) * RATE))
        stop = start + int(round(annotation["duration"] * RATE))
        for name in annotation["ch_names"]:
            covered[name][start:stop] = True
            kinds[name].add(annotation["description"])
    assert np.mean(covered["Fz"][flat[0] + RATE:flat[1]]) >= 0.9  # the filters take a moment to settle
    # flat, and at its edges the filters' step response can make amplitude artifacts
    assert "BAD_flat" in kinds["Fz"] and kinds["Fz"] <= {"BAD_flat", "BAD_amplitude"}
    for a, b in bursts:
        assert np.mean(covered["Cz"][a:b]) >= 0.9
    assert "BAD_amplitude" in kinds["Cz"] and kinds["Cz"] <= {"BAD_amplitude", "BAD_spectral"}
    assert not covered["Pz"].any()  # clean
    # Outside the stretches (and the 2-s windows reaching into them) nothing is annotated.
    near = np.zeros(len(samples), bool)
    for a, b in [flat] + bursts:
        near[max(0, a - 2 * RATE):b + 2 * RATE] = True
    assert not covered["Fz"][~near].any() and not covered["Cz"][~near].any()


def command(*arguments: object) -> Any:
    import subprocess
    import sys

    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)


def write_csv(path: Any, samples: np.ndarray) -> None:
    frame = pd.DataFrame(samples, columns=["O1", "O2"])
    frame.insert(0, "time_s", np.arange(len(samples)) / RATE)
    frame.to_csv(path, index=False, na_rep="NaN")


def test_command_gaps_nan_and_bad_annotations(tmp_path: Any) -> None:
    mne = pytest.importorskip("mne")
    samples = eeg(60)
    gap = (20 * RATE, 30 * RATE)
    holed = samples.copy()
    holed[gap[0]:gap[1]] = np.nan
    write_csv(tmp_path / "holed.csv", holed)
    raw = _raw(samples, ["O1", "O2"])
    raw.set_annotations(mne.Annotations(onset=[20.0], duration=[10.0], description=["BAD_movement"]))
    raw.save(tmp_path / "marked_raw.fif", verbose="error")
    read_back = {  # the samples as the files hold them (CSV text, FIF single precision)
        "holed.csv": quelvan.analyze(pd.read_csv(tmp_path / "holed.csv")[["O1", "O2"]].to_numpy(), RATE, axis=0),
        "marked_raw.fif": quelvan.analyze_raw(mne.io.read_raw_fif(tmp_path / "marked_raw.fif", verbose="error"),
                                              bipolar=("O1", "O2")),
    }
    for name, expected in read_back.items():
        assert (expected["state"] == quelvan.GAP).sum() >= 10 * 25  # a row every window step of the gap at least
        result = command("analyze", tmp_path / name, "--bipolar", "O1", "O2", "--out", tmp_path / f"{name}.csv")
        assert result.returncode == 0, result.stderr
        assert f"gap {(expected['state'] == quelvan.GAP).sum()}" in result.stdout
        table = pd.read_csv(tmp_path / f"{name}.csv")
        for column in ["end_sample", "state", "quality_left", "quality_right", "alpha"]:
            np.testing.assert_allclose(table[column], expected[column], rtol=1e-9, err_msg=column)


def test_command_warns_about_microvolts_and_takes_units(tmp_path: Any) -> None:
    write_csv(tmp_path / "microvolts.csv", eeg(20) * 1e6)
    warned = command("analyze", tmp_path / "microvolts.csv", "--quiet")
    # one warning line naming the option (the run then fails: every window is an artifact)
    warnings_given = [line for line in warned.stderr.splitlines() if "warning" in line]
    assert len(warnings_given) == 1 and "--units uV" in warnings_given[0]
    given = command("analyze", tmp_path / "microvolts.csv", "--units", "uV", "--json")
    assert given.returncode == 0 and given.stderr == ""
    import json

    assert json.loads(given.stdout)["mean_quality"] > 90


def test_command_writes_annotations(tmp_path: Any) -> None:
    mne = pytest.importorskip("mne")
    samples = eeg(40)
    samples[20 * RATE:30 * RATE, 1] = samples[20 * RATE, 1]  # O2 goes flat
    write_csv(tmp_path / "flat.csv", samples)
    for name in ("flat.csv", "flat.txt", "flat-annot.fif"):
        out = tmp_path / "out" / name
        result = command("analyze", tmp_path / "flat.csv", "--annotations", out, "--quiet")
        assert result.returncode == 0, result.stderr
        # Read independently of MNE's text readers (which lose the channels or the time origin in some MNE
        # versions): onset (s, or a date from 1970 without a measurement date), duration, description, ch_names.
        if name.endswith(".fif"):
            annotations = mne.read_annotations(out)
            table = pd.DataFrame({"onset": annotations.onset, "duration": annotations.duration,
                                  "description": annotations.description,
                                  "ch_names": [",".join(names) for names in annotations.ch_names]})
        else:
            table = pd.read_csv(out, comment="#", names=["onset", "duration", "description", "ch_names"],
                                header=0 if name.endswith(".csv") else None, skipinitialspace=True)
            if name.endswith(".csv"):
                table["onset"] = (pd.to_datetime(table["onset"]) - pd.Timestamp(0)).dt.total_seconds()
        assert "BAD_flat" in set(table["description"])
        assert set(table["ch_names"]) == {"O2"}
        flat = table[table["description"] == "BAD_flat"]
        assert flat["onset"].min() < 21 and (flat["onset"] + flat["duration"]).max() >= 30
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == ["flat-annot.fif", "flat.csv", "flat.txt"]
    refused = command("analyze", tmp_path / "flat.csv", "--annotations", tmp_path / "out.json")
    assert refused.returncode == 2 and "--annotations" in refused.stderr


def test_bandpower_gaps_and_units() -> None:
    samples = eeg(40).T
    whole = quelvan.bandpower(samples, RATE)
    holed = samples.copy()
    holed[:, 21 * RATE:30 * RATE] = np.nan
    table = quelvan.bandpower(holed, RATE)
    # Windows (2 s, side by side) overlapping 21..30 s: those centred at 21 .. 29 s.
    overlapping = (table["time"] > 20) & (table["time"] < 31)
    assert table.loc[overlapping, "alpha"].isna().all() and (table.loc[overlapping, "quality"] == 0).all()
    pd.testing.assert_frame_equal(table[~overlapping], whole[~overlapping])
    with pytest.warns(UserWarning, match='units="uV"'):
        quelvan.bandpower(samples * 1e6, RATE)
    pd.testing.assert_frame_equal(quelvan.bandpower(samples * 1e6, RATE, units="uV"), whole)


@pytest.mark.parametrize("seconds, holes, gap_rows", [
    (0, (0, 0), 0),  # no samples: no rows
    (10, (0, 10 * RATE), 10 * 25),  # nothing but a gap: a row every window step (25 per second)
    (30, (0, 5 * RATE), 5 * 25),  # a leading gap: its rows, then the stretch after it
])
def test_gap_edges(seconds: int, holes: tuple[int, int], gap_rows: int) -> None:
    samples = eeg(seconds) if seconds else np.empty((0, 2))
    samples[holes[0]:holes[1]] = np.nan
    table = quelvan.analyze(samples, RATE, axis=0)
    inside = table["end_sample"] <= holes[1]
    assert (table.loc[inside, "state"] == quelvan.GAP).sum() == gap_rows
    after = table[~inside]
    # the stretch's windows reaching back into the gap are gap rows too
    assert set(after.loc[after["end_sample"] - WINDOW < holes[1], "state"]) <= {quelvan.GAP}
    assert table["end_sample"].is_monotonic_increasing
