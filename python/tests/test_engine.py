"""quelvan.Engine, analyze and analyze_raw against the C interface and on real EEG."""
from __future__ import annotations

import gc
import pathlib
from typing import Dict, Optional

import numpy as np
import pandas as pd
import pytest

import c_reference
import quelvan

OPENBCI = "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv"
EYES_OPEN = "S001R01.csv"


def read_csv(data_dir: pathlib.Path, name: str, channels) -> np.ndarray:
    return pd.read_csv(data_dir / name)[list(channels)].to_numpy()


def reference_table(samples: np.ndarray, settings: Dict, calibrate: Optional[int] = None,
                    per_call: Optional[int] = None) -> np.ndarray:
    end, state, source, flags, bands, levels = c_reference.run(samples, settings, calibrate, per_call)
    table = np.empty(len(end), dtype=quelvan.WINDOW_DTYPE)
    table["end_sample"], table["state"], table["source"], table["flags"] = end, state, source, flags
    table["time"] = end / settings["fs"]
    for column, name in enumerate(("delta", "theta", "alpha", "beta", "gamma")):
        table[name] = bands[:, column]
    for column, name in enumerate(("rel_beta", "rel_alpha", "inst_beta", "inst_alpha")):
        table[name] = levels[:, column]
    return table


def assert_bit_identical(got: np.ndarray, expected: np.ndarray) -> None:
    assert got.dtype == expected.dtype and len(got) == len(expected)
    for name in quelvan.WINDOW_DTYPE.names:
        assert got[name].tobytes() == expected[name].tobytes(), f"column {name} differs"


def pushed_in_chunks(engine: quelvan.Engine, samples: np.ndarray, chunk: int) -> np.ndarray:
    tables = [engine.push(samples[start : start + chunk].T) for start in range(0, len(samples), chunk)]
    return np.concatenate(tables)


# The OpenBCI recording (22500 samples, 90 s) is longer than the engine keeps: it crosses the full sample store.
CASES = {
    "bipolar alpha pair, defaults": (OPENBCI, ("EXG6", "EXG7"), 250, {}, None),
    "bipolar blink pair, calibrated, Hann, beta judging": (
        OPENBCI, ("EXG0", "EXG1"), 250,
        dict(window="hann", detect_by_total_power=False, quality_history=100, windows_per_second=10), 8),
    "eight channels, fixed filters": (
        OPENBCI, [f"EXG{c}" for c in range(8)], 250,
        dict(bipolar=False, channel_count=8, analysis_channel=6, rate_matched_filters=False), None),
    "PhysioNet O1/O2 at 160 Hz, no window function": (
        EYES_OPEN, ("O1", "O2"), 160, dict(window=None, window_seconds=3, skip_seconds=5), None),
}


@pytest.mark.parametrize("case", CASES, ids=list(CASES))
def test_push_is_bit_identical_to_a_c_host(data_dir, case) -> None:
    name, channels, rate, keywords, calibrate = CASES[case]
    samples = read_csv(data_dir, name, channels)
    with quelvan.Engine(rate, **keywords) as engine:
        if calibrate is not None:
            engine.calibrate(calibrate)
        got = pushed_in_chunks(engine, samples, 1000)
        settings = engine.settings
    assert (got["state"] == 1).sum() > 200  # analysed windows: the comparison means something
    assert_bit_identical(got, reference_table(samples, settings, calibrate))


def test_push_does_not_depend_on_the_split_into_pushes(data_dir) -> None:
    samples = read_csv(data_dir, OPENBCI, ("EXG6", "EXG7"))
    with quelvan.Engine(250) as engine:
        whole = pushed_in_chunks(engine, samples, 10_000)
    for chunk in (1, 10, 17):
        with quelvan.Engine(250) as engine:
            assert_bit_identical(pushed_in_chunks(engine, samples, chunk), whole)
    sizes = np.random.default_rng(14).integers(1, 3000, size=100)
    bounds = np.concatenate([[0], np.cumsum(sizes)])
    with quelvan.Engine(250) as engine:
        tables = [engine.push(samples[a:b].T) for a, b in zip(bounds[:-1], bounds[1:]) if a < len(samples)]
    assert_bit_identical(np.concatenate(tables), whole)
    # analyze with the Engine's own threshold (its default measures one on the recording)
    fixed = quelvan.engine_defaults(250)["total_power_threshold"]
    table = quelvan.analyze(samples.T, 250, chunk_seconds=7, total_power_threshold=fixed)
    assert_bit_identical(table[list(quelvan.WINDOW_DTYPE.names)].to_records(index=False).astype(
        quelvan.WINDOW_DTYPE), whole)


def test_window_table_fields_and_types(data_dir) -> None:
    expected = [("end_sample", "int64"), ("time", "float64"), ("state", "int32"), ("source", "int32"),
                ("flags", "uint32")] + [(name, "float64") for name in (
                    "delta", "theta", "alpha", "beta", "gamma", "rel_beta", "rel_alpha", "inst_beta", "inst_alpha")]
    samples = read_csv(data_dir, OPENBCI, ("EXG6", "EXG7"))[:2000]
    with quelvan.Engine(250) as engine:
        rows = engine.push(samples.T)
        assert [(name, str(rows.dtype[name])) for name in rows.dtype.names] == expected
        assert rows.dtype == quelvan.WINDOW_DTYPE
        assert engine.push(np.empty((2, 0))).dtype == quelvan.WINDOW_DTYPE
    assert sorted(quelvan.WINDOW_COLUMNS) == sorted(name for name, _ in expected)
    # One window every 10 samples from the first whole window (500 samples) on, empty for the first 4 s.
    assert list(rows["end_sample"][:3]) == [500, 510, 520]
    assert np.allclose(rows["time"], rows["end_sample"] / 250)
    assert set(rows["state"][rows["end_sample"] < 999]) == {0}
    table = quelvan.analyze(samples.T, 250)
    # the engine's columns, then the quality of each side
    expected += [("quality_left", "int32"), ("quality_right", "int32")]
    assert list(table.columns) == [name for name, _ in expected]
    assert [str(t) for t in table.dtypes] == [t for _, t in expected]


def settings_for(rate: int, **keywords) -> Dict:
    settings = dict(fs=rate, bipolar=True, channel_count=2, analysis_channel=0)
    settings.update(quelvan.engine_defaults(rate))
    settings.update(keywords)
    return settings


MATH = "Wrong settings for MathLibSetting!"
DETECT = "Wrong settings for ArtifactDetectSetting!"
AVERAGING = "Wrong settings for Mental & Spectral Settings"
# Refusals as the header states them: each rule of the settings records broken once, at its edge.
REFUSALS = [
    (dict(fs=100_001), MATH),
    (dict(fs=250, windows_per_second=25, window_seconds=0.5), MATH),  # fewer samples than the rate
    (dict(windows_per_second=4), MATH),
    (dict(windows_per_second=26), MATH),
    (dict(window_seconds=0.996), MATH),
    (dict(window_seconds=8.004), MATH),
    (dict(skip_seconds=3), MATH),
    (dict(skip_seconds=7), MATH),
    (dict(bipolar=False, channel_count=0), MATH),
    (dict(channel_count=1025), MATH),
    (dict(bipolar=False, channel_count=4, analysis_channel=4), MATH),
    (dict(bipolar=False, channel_count=4, analysis_channel=-1), MATH),
    (dict(amplitude_threshold=49), DETECT),
    (dict(amplitude_threshold=121), DETECT),
    (dict(bad_samples_percent=19), DETECT),
    (dict(bad_samples_percent=71), DETECT),
    (dict(band_power_threshold=599_999), DETECT),
    (dict(sequence_seconds=3), DETECT),
    (dict(mental_average_seconds=0), AVERAGING),
    (dict(mental_average_seconds=5), AVERAGING),
    (dict(spectral_average_seconds=0), AVERAGING),
    (dict(spectral_average_seconds=5), AVERAGING),
    (dict(skip_seconds=3, amplitude_threshold=10, spectral_average_seconds=9), MATH),  # checked in that order
    (dict(amplitude_threshold=10, spectral_average_seconds=9), DETECT),
]


@pytest.mark.parametrize("keywords, message", REFUSALS, ids=[str(k) for k, _ in REFUSALS])
def test_settings_refusals_carry_the_librarys_code_and_message(keywords, message) -> None:
    keywords = dict(keywords)
    rate = keywords.pop("fs", 250)
    with pytest.raises(quelvan.QuelvanError) as refused:
        quelvan.Engine(rate, **keywords)
    assert (refused.value.code, refused.value.message) == (1, message)
    assert c_reference.refusal(settings_for(rate, **keywords)) == (1, message)


def test_refused_setters_and_pushes_leave_the_engine_usable(data_dir) -> None:
    samples = read_csv(data_dir, OPENBCI, ("EXG6", "EXG7"))[:5000]
    with quelvan.Engine(250) as engine:
        expected = pushed_in_chunks(engine, samples, 250)

    def push_holding(value: float):
        bad = samples[2000:2250].copy()
        bad[100, 1] = value
        return lambda engine: engine.push(bad.T)

    refused_calls = [
        (push_holding(np.nan), "Sample is not a finite number!"),
        (push_holding(np.inf), "Sample is not a finite number!"),
        (push_holding(-np.inf), "Sample is not a finite number!"),
        (lambda engine: engine.calibrate(0), "Wrong calibration length!"),
        (lambda engine: engine.calibrate(86_401), "Wrong calibration length!"),
        (lambda engine: engine.set_band_weights(1, 1, -1, 1, 1), "Wrong weights for spectra!"),
        (lambda engine: engine.set_band_weights(1, 1, 1e-13, 1, 1), "Wrong weights for spectra!"),
    ]
    with quelvan.Engine(250) as engine:
        tables = [engine.push(samples[:2000].T)]
        for call, message in refused_calls:
            with pytest.raises(quelvan.QuelvanError) as refused:
                call(engine)
            assert (refused.value.code, refused.value.message) == (1, message)
        assert engine.pushed == 2000
        tables.append(pushed_in_chunks(engine, samples[2000:], 250))
        assert_bit_identical(np.concatenate(tables), expected)


def test_wrong_shapes_and_values_are_refused_before_the_library() -> None:
    with quelvan.Engine(250) as engine:
        for shape, axis in (((3, 10), -1), ((10, 2), -1), ((2,), -1), ((2, 2, 2), -1), ((2, 10), 0), ((2, 10), 2)):
            with pytest.raises(ValueError):
                engine.push(np.zeros(shape), axis=axis)  # 1-D: one channel, not one sample of each
        assert engine.pushed == 0
        assert len(engine.push([[1e-6], [2e-6]])) == 0  # one sample of each side
        assert len(engine.push([[1e-6, 2e-6]], axis=0)) == 0
        assert engine.pushed == 2
    with quelvan.Engine(250, bipolar=False, channel_count=1) as single:
        single.push(np.zeros(30))  # one channel: a 1-D array of samples
        assert single.pushed == 30
    with pytest.raises(ValueError, match="32-bit"):
        quelvan.Engine(250, total_power_threshold=2**31)
    with pytest.raises(TypeError):
        quelvan.Engine(250, skip_seconds=4.5)
    with pytest.raises(ValueError, match="window"):
        quelvan.Engine(250, window="blackman")


def test_closed_engine_refuses_calls() -> None:
    engine = quelvan.Engine(250)
    engine.close()
    engine.close()  # twice is fine
    assert engine.closed
    for call in (lambda: engine.push(np.zeros((2, 5))), engine.quality, engine.channel_states):
        with pytest.raises(quelvan.QuelvanError) as refused:
            call()
        assert (refused.value.code, refused.value.message) == (1, "MathLib pointer is null!")


def test_state_read_outs_follow_the_recording(data_dir) -> None:
    samples = read_csv(data_dir, OPENBCI, ("EXG6", "EXG7"))
    with quelvan.Engine(250) as engine:
        assert engine.is_artifacted_window(0)  # no complete window yet
        engine.calibrate(4)
        assert engine.calibration() == (0, False, 0.0, 0.0)
        rows = engine.push(samples[: 30 * 250].T)
        calibration = engine.calibration()
        assert calibration.finished and calibration.percent == 100
        assert calibration.alpha + calibration.beta == pytest.approx(1.0)
        analysed = rows[rows["state"] == 1]
        assert (analysed["rel_alpha"][-25:] != 0).any()  # relative levels once calibrated
        states = engine.channel_states()
        assert states.dtype == quelvan.CHANNEL_STATE_DTYPE and len(states) == 2
        assert tuple(engine.quality()) == tuple(states["quality"])  # both sides judged on every window
        assert 0 <= engine.quality().left <= 100
        flags = engine.artifacts()
        assert flags.left == bool(rows["flags"][-1] & 1) and flags.right == bool(rows["flags"][-1] & 2)
        extra = engine.process_window()
        assert len(extra) == 1 and extra["end_sample"][0] == rows["end_sample"][-1]


def test_push_with_states_gives_the_states_after_each_window(data_dir) -> None:
    samples = read_csv(data_dir, OPENBCI, [f"EXG{c}" for c in range(4)])[:20 * 250]
    keywords = dict(bipolar=False, channel_count=4)
    with quelvan.Engine(250, **keywords) as engine:
        rows, states = engine.push_with_states(samples.T)
    assert states.dtype == quelvan.CHANNEL_STATE_DTYPE and states.shape == (len(rows), 4)
    with quelvan.Engine(250, **keywords) as engine:
        one_at_a_time = [(engine.push(samples[n : n + 1].T), engine.channel_states()) for n in range(len(samples))]
    expected_rows = np.concatenate([r for r, _ in one_at_a_time])
    expected_states = np.array([s for r, s in one_at_a_time for _ in range(len(r))])
    assert_bit_identical(rows, expected_rows)
    assert np.array_equal(states, expected_states)
    assert len(set(states["quality"][-1])) > 1  # the channels differ: the comparison means something


def test_engines_in_two_threads_give_the_tables_of_one(data_dir) -> None:
    import threading

    pairs = [read_csv(data_dir, OPENBCI, pair) for pair in (("EXG6", "EXG7"), ("EXG0", "EXG1"))]
    fixed = quelvan.engine_defaults(250)["total_power_threshold"]  # the Engine's default
    expected = [quelvan.analyze(pair.T, 250, total_power_threshold=fixed) for pair in pairs]
    results = [None, None]

    def run(index: int) -> None:
        with quelvan.Engine(250) as engine:
            results[index] = pushed_in_chunks(engine, pairs[index], 100)

    threads = [threading.Thread(target=run, args=(index,)) for index in (0, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for got, table in zip(results, expected):
        assert_bit_identical(got, table[list(quelvan.WINDOW_DTYPE.names)].to_records(index=False).astype(
            quelvan.WINDOW_DTYPE))


def test_quality_falls_on_jaw_clenches_and_stays_high_on_clean_eeg(data_dir) -> None:
    # EXG2/EXG3 carry jaw clenches at 8-13 s (see tools/measure_total_power.py); 20-60 s are quiet.
    samples = read_csv(data_dir, OPENBCI, ("EXG2", "EXG3"))
    qualities = []
    with quelvan.Engine(250) as engine:
        for start in range(0, len(samples), 250):
            rows = engine.push(samples[start : start + 250].T)
            if len(rows):
                qualities.append((rows["time"][-1], min(engine.quality())))
    quality = dict(qualities)
    assert min(quality[t] for t in quality if 9 <= t <= 14) < 60
    assert min(quality[t] for t in quality if 25 <= t <= 60) >= 90


@pytest.mark.parametrize("rate", [250, 160])
def test_default_quality_is_high_on_clean_eeg_and_falls_on_blinks_and_clenches(data_dir, rate: int) -> None:
    # The OpenBCI recording (250 Hz; resampled for other rates): blinks on EXG0/EXG1 at 5-8 s and 16-18 s, jaw
    # clenches on EXG2-EXG5 at 9-16 s, quiet from 30 to 78 s (where the amplitude labels of
    # tools/measure_total_power.py put them).
    signal = pytest.importorskip("scipy.signal")
    samples = read_csv(data_dir, OPENBCI, [f"EXG{c}" for c in range(8)])
    if rate != 250:
        samples = signal.resample_poly(samples, rate // np.gcd(rate, 250), 250 // np.gcd(rate, 250), axis=0)
    quality = {}
    with quelvan.Engine(rate, bipolar=False, channel_count=8) as engine:  # every other keyword by default
        for start in range(0, len(samples), rate):
            rows = engine.push(samples[start : start + rate].T)
            if len(rows):
                quality[int(round(rows["time"][-1]))] = engine.channel_states()["quality"].copy()
    clean = np.array([quality[t] for t in range(31, 79)])
    blinks = np.array([quality[t][:2] for t in range(6, 20)])
    clenches = np.array([quality[t][2:6] for t in range(10, 17)])
    assert clean.min() >= 90 and np.median(clean) == 100
    assert blinks.min(axis=0).max() < 70  # each blink channel
    assert clenches.min(axis=0).max() < 50  # each jaw channel


def test_eyes_closed_alpha_above_eyes_open(data_dir) -> None:
    mne = pytest.importorskip("mne")
    mne.set_log_level("ERROR")
    alpha = {}
    for name in ("S001R01.edf", "S001R02_repaired60s.edf"):
        raw = mne.io.read_raw_edf(data_dir / name, preload=True)
        mne.datasets.eegbci.standardize(raw)  # "O1.." -> "O1"
        table = quelvan.analyze_raw(raw, bipolar=("O1", "O2"))
        assert table.attrs["channels"] == ["O1", "O2"]
        assert table.attrs["settings"]["fs"] == 160
        alpha[name] = table.loc[table["state"] == 1, "alpha"].mean()
    assert alpha["S001R02_repaired60s.edf"] > alpha["S001R01.edf"] + 0.1


def test_analyze_raw_matches_analyze_on_the_same_samples(data_dir) -> None:
    mne = pytest.importorskip("mne")
    mne.set_log_level("ERROR")
    raw = mne.io.read_raw_edf(data_dir / "S001R01.edf", preload=True)
    mne.datasets.eegbci.standardize(raw)
    picks = ["O1", "Oz", "O2"]
    table = quelvan.analyze_raw(raw, picks=picks, start=10, stop=40)
    samples = raw.get_data(picks=picks, start=1600, stop=6400)
    expected = quelvan.analyze(samples, 160, bipolar=False, channel_count=3)
    # on the recording's axis, the quality columns named after the channels
    expected["end_sample"] += 1600
    expected["time"] = expected["end_sample"] / 160
    expected = expected.rename(columns={f"quality_{i}": f"quality_{name}" for i, name in enumerate(picks)})
    pd.testing.assert_frame_equal(table, expected, check_exact=True)
    with pytest.raises(ValueError, match="no channel"):
        quelvan.analyze_raw(raw, bipolar=("O1", "O9"))


def test_handles_do_not_leak() -> None:
    def resident_kib() -> int:
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))

    samples = np.full((500, 2), 1e-5)

    def cycle(count: int) -> None:
        for n in range(count):
            with quelvan.Engine(250) as engine:
                engine.push(samples[:20], axis=0)
            with quelvan.Detector(250) as detector:
                detector.judge(samples[:, 0])
            with quelvan.Filter.butterworth("lowpass", 4, 250, 30) as low_pass:
                with quelvan.FilterList([low_pass]) as chain:
                    chain.filter(samples[:50, 0])
            if n % 10 == 0:
                quelvan.Engine(250).push(samples, axis=0)  # freed when collected, without close()
        gc.collect()

    cycle(500)  # allocator pools reach their steady size
    before = resident_kib()
    cycle(10_000)
    grown = resident_kib() - before
    # An engine holds about 0.5 MB (sample stores, windows, FFT): a leak of one per cycle would be gigabytes.
    assert grown < 8 * 1024, f"resident memory grew by {grown} KiB over 10000 cycles"


def test_engine_defaults_follow_the_rate() -> None:
    assert quelvan.engine_defaults(250)["windows_per_second"] == 25
    assert quelvan.engine_defaults(160)["windows_per_second"] == 20
    assert quelvan.engine_defaults(256)["windows_per_second"] == 16
    defaults = quelvan.engine_defaults(250)
    # 72 x sqrt(window seconds), whatever the rate and FFT length (320 samples in a 512-point FFT at 160 Hz)
    assert defaults["total_power_threshold"] == 102
    assert quelvan.engine_defaults(160)["total_power_threshold"] == 102
    for rate in (128, 160, 250, 256, 500, 512, 1000, 2048):
        with quelvan.Engine(rate) as engine:  # the library accepts the defaults at common rates
            assert engine.settings["fs"] == rate
    with quelvan.Engine(250, window_seconds=4) as engine:
        assert engine.settings["total_power_threshold"] == 144
    with quelvan.Detector(160, window_seconds=1) as detector:
        assert detector.settings["total_power_threshold"] == 72


# The eyes-closed recording at 160 Hz: 2-s windows, 8 samples apart, whose first ones fall in the skip period.
EYES_CLOSED = "S001R02_repaired60s.csv"
SPLITS = {
    "eyes closed O1/O2 at 160 Hz": (EYES_CLOSED, ("O1", "O2"), 160, {}),
    "OpenBCI eight channels at 250 Hz (fills the sample store)": (
        OPENBCI, [f"EXG{c}" for c in range(8)], 250, dict(bipolar=False, channel_count=8)),
}


@pytest.mark.parametrize("case", SPLITS, ids=list(SPLITS))
def test_pushes_of_any_size_equal_a_c_host_pushing_and_processing(data_dir, case) -> None:
    name, channels, rate, keywords = SPLITS[case]
    samples = read_csv(data_dir, name, channels)
    with quelvan.Engine(rate, **keywords) as engine:
        settings = engine.settings
    one_at_a_time = reference_table(samples, settings)
    assert (one_at_a_time["state"] == 1).sum() > 200
    for per_call in (1, 10, 97, 1000):
        c_host = reference_table(samples, settings, per_call=per_call)
        assert_bit_identical(c_host, one_at_a_time)
        with quelvan.Engine(rate, **keywords) as engine:
            assert_bit_identical(pushed_in_chunks(engine, samples, per_call), c_host)
