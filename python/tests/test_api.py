"""The package's conventions: fs, (n_channels, n_times) with axis, MNE picks, read-outs as methods, settings that
follow the setters, and the old names that still work with a DeprecationWarning."""
from __future__ import annotations

import pathlib
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import quelvan
import quelvan.io

EYES_CLOSED_EDF = "S001R02_repaired60s.edf"
CSV = pathlib.Path(__file__).resolve().parents[2] / "examples" / "data" / "S001R02_repaired60s.csv"


@pytest.fixture(scope="module")
def eeg() -> np.ndarray:
    """(2, 12 s at 250 Hz) of EEG-like noise in volts, with 10 Hz on the first channel."""
    rng = np.random.default_rng(26)
    t = np.arange(12 * 250) / 250
    return 15e-6 * rng.standard_normal((2, t.size)) + np.array([[20e-6], [0.0]]) * np.sin(2 * np.pi * 10 * t)


@pytest.fixture(scope="module")
def raw(data_dir: pathlib.Path):
    mne = pytest.importorskip("mne")
    return mne.io.read_raw_edf(data_dir / EYES_CLOSED_EDF, preload=True, verbose="error")


def quelvan_command(*arguments: object) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=120)


def as_records(rows: np.ndarray) -> pd.DataFrame:
    return pd.DataFrame(rows)


# -- (n_channels, n_times), axis=0 for the other layout -----------------------------------------------------------
def test_axis_0_equals_the_transposed_array(eeg: np.ndarray) -> None:
    pd.testing.assert_frame_equal(quelvan.analyze(eeg.T, 250, axis=0), quelvan.analyze(eeg, 250))
    pd.testing.assert_frame_equal(quelvan.bandpower(eeg.T, 250, axis=0), quelvan.bandpower(eeg, 250))
    np.testing.assert_array_equal(quelvan.psd(eeg.T, 250, axis=0)[0], quelvan.psd(eeg, 250)[0])
    with quelvan.Engine(250) as first, quelvan.Engine(250) as second:
        pd.testing.assert_frame_equal(as_records(first.push(eeg.T, axis=0)), as_records(second.push(eeg)))
    with quelvan.Engine(250) as first, quelvan.Engine(250) as second:
        rows, states = first.push_with_states(eeg.T, axis=0)
        expected_rows, expected_states = second.push_with_states(eeg)
        pd.testing.assert_frame_equal(as_records(rows), as_records(expected_rows))
        np.testing.assert_array_equal(states, expected_states)
    with quelvan.BandPower(250, 2) as first, quelvan.BandPower(250, 2) as second:
        pd.testing.assert_frame_equal(first.push(eeg.T, axis=0), second.push(eeg))


def test_a_1d_array_is_one_channel(eeg: np.ndarray) -> None:
    one = eeg[0]
    pd.testing.assert_frame_equal(
        quelvan.analyze(one, 250, bipolar=False, channel_count=1),
        quelvan.analyze(one[np.newaxis], 250, bipolar=False, channel_count=1))
    pd.testing.assert_frame_equal(quelvan.bandpower(one, 250), quelvan.bandpower(one[np.newaxis], 250))
    with quelvan.Engine(250) as bipolar, pytest.raises(ValueError, match=r"\(2, n_times\)"):
        bipolar.push(one)


def test_psd_puts_channels_first_and_frequencies_last(eeg: np.ndarray) -> None:
    signal = pytest.importorskip("scipy.signal")
    spectra, freqs = quelvan.psd(eeg, 250, segment_seconds=None)
    assert spectra.shape == (2, 6, 251)
    # window 3 of channel 0, as scipy.signal.periodogram of the samples it covers
    _, expected = signal.periodogram(eeg[0, 1500:2000], 250, window="hann", detrend="constant")
    np.testing.assert_allclose(spectra[0, 3, 1:], expected[1:], rtol=1e-9)
    assert freqs[np.argmax(spectra[0].mean(axis=0))] == 10.0


# -- picks and channel names -------------------------------------------------------------------------------------
def test_acceptance_analyze_raw_equals_analyze_on_the_same_channels(raw) -> None:
    expected = quelvan.analyze(raw.get_data(picks=["O1..", "O2.."]), fs=160, bipolar=True)
    got = quelvan.analyze_raw(raw, bipolar=("O1", "O2"))
    pd.testing.assert_frame_equal(got, expected, check_exact=True, check_flags=False)
    assert got.attrs["channels"] == ["O1..", "O2.."]
    by_index = quelvan.analyze_raw(raw, picks=[0, 1])
    assert by_index.attrs["channels"] == raw.ch_names[:2]
    assert list(by_index.columns[-2:]) == [f"quality_{name}" for name in raw.ch_names[:2]]


@pytest.mark.parametrize("picks, exclude, expected", [
    (["O1", "o2.."], "bads", ["O1..", "O2.."]),  # the command's matching: case and trailing dots
    (["O2..", "O1.."], "bads", ["O2..", "O1.."]),  # exact names, in the order given
    ([63, 0], "bads", ["Iz..", "Fc5."]),  # indices
    (np.array([1, 2]), "bads", ["Fc3.", "Fc1."]),
    ("eeg", "bads", "every eeg channel but the bad one"),
    ("eeg", [], "every eeg channel"),
    (["Fc5"], "bads", ["Fc5."]),  # a bad channel picked by name is kept, as in MNE
])
def test_picks_by_name_index_type_and_exclude(raw, picks, exclude, expected) -> None:
    from quelvan._picks import pick_channels

    raw = raw.copy()
    raw.info["bads"] = ["Fc5."]
    names = [raw.ch_names[i] for i in pick_channels(raw, picks, exclude)]
    if expected == "every eeg channel but the bad one":
        expected = raw.ch_names[1:]
    elif expected == "every eeg channel":
        expected = raw.ch_names
    assert names == expected


@pytest.mark.parametrize("picks, error, message", [
    (["O9"], ValueError, "no channel 'O9'"),
    ([64], ValueError, "out of range"),
    (["O1", "O1.."], ValueError, "twice"),
    ([1.5], TypeError, "picks"),
    ([True], TypeError, "picks"),
])
def test_bad_picks_are_refused(raw, picks, error, message) -> None:
    with pytest.raises(error, match=message):
        quelvan.analyze_raw(raw, picks=picks)


def test_bipolar_and_picks_take_the_same_names_as_the_command(raw, data_dir, tmp_path) -> None:
    out = tmp_path / "o1o2.csv"
    result = quelvan_command("analyze", data_dir / EYES_CLOSED_EDF, "--bipolar", "O1", "O2", "--stop", 20,
                             "--out", out, "--quiet")
    assert result.returncode == 0, result.stderr
    command = pd.read_csv(out, float_precision="round_trip")
    table = quelvan.analyze_raw(raw, bipolar=("o1", "O2."), stop=20)
    for column in ("state", "flags", "alpha", "beta"):
        np.testing.assert_array_equal(command[column].to_numpy(), table[column].to_numpy(), column)
    with pytest.raises(ValueError, match="bipolar or picks"):
        quelvan.analyze_raw(raw, bipolar=("O1", "O2"), picks="eeg")
    with pytest.raises(ValueError, match="twice"):
        quelvan.analyze_raw(raw, bipolar=("O1", "o1.."))


def test_annotate_and_bandpower_take_the_same_picks(raw) -> None:
    table = quelvan.bandpower(raw, picks=["O1", "O2"])
    assert list(table["channel"][:2]) == ["O1..", "O2.."]
    annotations = quelvan.annotate(raw.copy().crop(0, 20), picks=["O1", 62])
    assert {name for names in annotations.ch_names for name in names} <= {"O1..", "Oz.."}


# -- settings follow every setter ----------------------------------------------------------------------------------
SETTERS = {
    "set_mental_estimation_mode": ((True,), {}),
    "set_priority_side": ((1,), {}),
    "set_skip_windows_after_artifact": ((3,), {}),
    "set_normalization_by_band_width": ((True,), {}),  # the engines below are made with it off
    "set_normalization_by_weights": ((True,), {}),
    "set_band_weights": ((1.0, 2.0, 0.5, 1.0, 0.0), {}),
    "set_squared_spectrum": ((False,), {}),
    "set_band_mask": ((True,), {"delta": False, "gamma": False}),
    "set_window_function": (("hann",), {}),
    "set_internal_filters": ((False,), {}),
    "set_rate_matched_filters": ((False,), {}),
}


@pytest.mark.parametrize("setter", SETTERS)
def test_settings_after_each_setter_make_an_engine_in_the_same_state(eeg: np.ndarray, setter: str) -> None:
    args, keywords = SETTERS[setter]
    with quelvan.Engine(250, normalization_by_band_width=False) as engine:
        before = dict(engine.settings)
        getattr(engine, setter)(*args, **keywords)
        assert engine.settings != before, "the setter left settings as they were"
        rows = engine.push(eeg)
        settings = dict(engine.settings)
    with quelvan.Engine(**settings) as fresh:
        assert fresh.settings == settings
        again = fresh.push(eeg)
    pd.testing.assert_frame_equal(as_records(again), as_records(rows))


def test_the_setters_change_the_rows(eeg: np.ndarray) -> None:
    # The comparison above means something: each setter's state changes what the engine gives.
    with quelvan.Engine(250, normalization_by_band_width=False) as plain:
        baseline = as_records(plain.push(eeg))
    assert (baseline["state"] == 1).sum() > 100
    changed = []
    for setter in ("set_mental_estimation_mode", "set_priority_side", "set_normalization_by_band_width",
                   "set_normalization_by_weights", "set_squared_spectrum", "set_band_mask", "set_internal_filters",
                   "set_rate_matched_filters"):
        args, keywords = SETTERS[setter]
        with quelvan.Engine(250, normalization_by_band_width=False) as engine:
            getattr(engine, setter)(*args, **keywords)
            if setter == "set_normalization_by_weights":
                engine.set_band_weights(*SETTERS["set_band_weights"][0])
            changed.append(not as_records(engine.push(eeg)).equals(baseline))
    assert all(changed)


def test_window_function_settings_keep_both_flags() -> None:
    with quelvan.Engine(250, window="hann") as engine:
        engine.set_window_function("hamming")
        assert engine.settings["window"] == ("hann", "hamming")
    with pytest.raises(ValueError, match="switched off"):
        quelvan.Engine(250).set_window_function(None)  # type: ignore[arg-type]


# -- read-outs are methods; the old property access warns --------------------------------------------------------
def test_read_outs_are_methods_and_the_old_properties_warn(eeg: np.ndarray) -> None:
    with quelvan.Engine(250) as engine:
        engine.calibrate(2)
        engine.push(eeg)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            flags, calibration = engine.artifacts(), engine.calibration()
        assert type(flags) is quelvan.ArtifactFlags and type(calibration) is quelvan.Calibration
        assert calibration.finished
        with pytest.warns(DeprecationWarning, match=r"artifacts\(\)"):
            assert engine.artifacts.both == flags.both
        with pytest.warns(DeprecationWarning, match=r"calibration\(\)"):
            assert engine.calibration.alpha == calibration.alpha
        with pytest.warns(DeprecationWarning):
            percent, finished, alpha, beta = engine.calibration
        assert (percent, finished, alpha, beta) == calibration
    with quelvan.Detector(250) as detector:
        detector.judge(eeg[0, :500])
        assert detector.total_power() > 0
        assert detector.fs == 250


# -- renamed keywords ---------------------------------------------------------------------------------------------
DEPRECATED = {
    "Engine": (lambda: quelvan.Engine(sampling_rate=160).settings, lambda: quelvan.Engine(fs=160).settings),
    "engine_defaults": (lambda: quelvan.engine_defaults(sampling_rate=160), lambda: quelvan.engine_defaults(160)),
    "Detector": (lambda: quelvan.Detector(sampling_rate=160).settings, lambda: quelvan.Detector(160).settings),
    "analyze": (lambda: quelvan.analyze(np.zeros((2, 800)), sampling_rate=160),
                lambda: quelvan.analyze(np.zeros((2, 800)), fs=160)),
    "Filter.butterworth": (
        lambda: quelvan.Filter.butterworth(type="lowpass", order=2, sampling_rate=250, low_hz=30).coefficient_text(),
        lambda: quelvan.Filter.butterworth(btype="lowpass", order=2, fs=250, low_hz=30).coefficient_text()),
    "Filter.from_bank": (
        lambda: quelvan.Filter.from_bank(type="lowpass", frequency=30, sampling_rate=250).coefficient_text(),
        lambda: quelvan.Filter.from_bank("lowpass", 30, fs=250).coefficient_text()),
    "Filter.adaptive": (
        lambda: quelvan.Filter.adaptive(taps=8, sampling_rate=250, interference_frequency=50, amplitude=1,
                                        step_size=0.01).filter(np.ones(5)).tolist(),
        lambda: quelvan.Filter.adaptive(taps=8, fs=250, interference_frequency=50, amplitude=1,
                                        step_size=0.01).filter(np.ones(5)).tolist()),
    "Engine.sampling_rate": (lambda: quelvan.Engine(250).sampling_rate, lambda: quelvan.Engine(250).fs),
    "BankEntry": (lambda: (quelvan.bank()[0].type, quelvan.bank()[0].sampling_rate),
                  lambda: (quelvan.bank()[0].btype, quelvan.bank()[0].fs)),
    "io.open_recording": (lambda: quelvan.io.open_recording(CSV, sampling_rate=160).sampling_rate,
                          lambda: quelvan.io.open_recording(CSV, fs=160).fs),
}


@pytest.mark.parametrize("name", DEPRECATED)
def test_old_names_warn_and_give_what_the_new_ones_give(name: str) -> None:
    old, new = DEPRECATED[name]
    with pytest.warns(DeprecationWarning, match="deprecated") as caught:
        value = old()
    assert caught[0].filename == __file__  # the warning names the caller's line
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        expected = new()
    if isinstance(value, pd.DataFrame):
        pd.testing.assert_frame_equal(value, expected)
    else:
        assert value == expected


def test_old_and_new_name_together_is_a_type_error() -> None:
    with pytest.raises(TypeError, match="both fs= and its deprecated name sampling_rate="):
        quelvan.Engine(fs=250, sampling_rate=250)


# -- docstrings -----------------------------------------------------------------------------------------------------
def public_names():
    import inspect

    for name in quelvan.__all__:
        if name == "__version__":
            continue
        thing = getattr(quelvan, name)
        if inspect.isclass(thing) or inspect.isfunction(thing):
            yield name, thing
            if inspect.isclass(thing) and not issubclass(thing, tuple):
                for member, value in vars(thing).items():
                    if not member.startswith("_") and (inspect.isfunction(value) or isinstance(value, property)):
                        yield f"{name}.{member}", value


@pytest.mark.parametrize("name, thing", list(public_names()), ids=[name for name, _ in public_names()])
def test_public_names_have_numpydoc_docstrings(name: str, thing) -> None:
    import inspect

    doc = inspect.getdoc(thing.fget if isinstance(thing, property) else thing) or ""
    assert doc, f"{name} has no docstring"
    assert "Args:" not in doc and "Returns:" not in doc, f"{name}: Google-style sections"
    function = thing.fget if isinstance(thing, property) else thing
    if inspect.isfunction(function) and not isinstance(thing, property):
        parameters = [p for p in inspect.signature(function).parameters if p not in ("self", "cls")]
        if parameters:
            assert "Parameters\n----------" in doc, f"{name} takes {parameters} but has no Parameters section"


@pytest.mark.parametrize("module", ["quelvan", "quelvan.engine", "quelvan.detector", "quelvan.filters",
                                    "quelvan._defaults"])
def test_docstring_examples_run(module: str) -> None:
    import doctest
    import importlib

    result = doctest.testmod(importlib.import_module(module), optionflags=doctest.ELLIPSIS)
    assert result.failed == 0 and result.attempted > 0
