"""quelvan.bandpower and quelvan.psd: scipy's periodogram and Welch figures on the same windows, every channel of
a 64-channel EDF, the refusals, and the eyes-closed against eyes-open separation of relative alpha."""
from __future__ import annotations

import pathlib
from typing import Any, Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt
import pytest

import quelvan

signal: Any = pytest.importorskip("scipy.signal")

Array = npt.NDArray[np.float64]

EYES_OPEN = "S001R01.edf"
EYES_CLOSED = "S001R02_repaired60s.edf"
SCIPY_WINDOWS = {"hann": "hann", "hamming": "hamming", "none": "boxcar"}


def eeg_like(rate: int, channels: int, seconds: float, seed: int = 3) -> Array:
    """Volts, (channels, n): a DC offset per channel, alpha and beta sines and white noise."""
    random = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    rows = [
        0.03 * (c + 1)
        + 25e-6 * np.sin(2 * np.pi * (9.7 + c) * t)
        + 6e-6 * np.sin(2 * np.pi * 23.1 * t)
        + 10e-6 * random.standard_normal(t.size)
        for c in range(channels)
    ]
    return np.array(rows)


def windows_of(x: Array, window: int, step: int) -> Array:
    """The windows of x (channels, n) as the analyser cuts them: (n_windows, channels, window)."""
    return np.stack([x[:, s : s + window] for s in range(0, x.shape[1] - window + 1, step)])


def scipy_density(windows: Array, rate: int, window: str, segment: Optional[int]) -> Tuple[Array, Array]:
    name = SCIPY_WINDOWS[window]
    if segment is None:
        freqs, density = signal.periodogram(windows, rate, window=name, detrend="constant", scaling="density", axis=-1)
        return np.asarray(freqs), np.asarray(density)
    freqs, density = signal.welch(
        windows, rate, window=name, nperseg=segment, noverlap=segment // 2, detrend="constant",
        scaling="density", average="mean", axis=-1,
    )
    return np.asarray(freqs), np.asarray(density)


@pytest.mark.parametrize(
    "window, rate, segment_seconds",
    [("hann", 250, None), ("hamming", 500, None), ("none", 160, None), ("hann", 250, 1.0), ("hamming", 1000, 0.3)],
    ids=["hann", "hamming", "none", "welch-1s", "welch-0.3s-odd"],
)
def test_equals_scipy_periodogram_and_welch_on_the_same_windows(
    window: str, rate: int, segment_seconds: Optional[float]
) -> None:
    x = eeg_like(rate, 3, 7.3)
    window_samples, step = 2 * rate, rate // 2
    segment = None if segment_seconds is None else int(round(segment_seconds * rate))
    freqs, expected = scipy_density(windows_of(x, window_samples, step), rate, window, segment)
    expected = expected.swapaxes(0, 1)  # psd's layout: (channels, windows, bins)

    spectra, ours = quelvan.psd(x, rate, step_seconds=0.5, window=window, segment_seconds=segment_seconds)
    np.testing.assert_allclose(ours, freqs, rtol=1e-15, atol=0)  # k fs / n against scipy's k / (n / fs)
    np.testing.assert_allclose(spectra[..., 1:], expected[..., 1:], rtol=1e-9, atol=0)
    # DC, once the offsets (thousands of times the signal) are taken off, is rounding of the mean in both: it is
    # held to the scale of its spectrum.
    scale = expected.max(axis=-1)
    assert (np.abs(spectra[..., 0] - expected[..., 0]) <= 1e-9 * scale).all()

    bands = {"theta": (4.0, 8.0), "alpha": (8.0, 13.0), "odd": (9.3, 21.7)}
    table = quelvan.bandpower(
        x, rate, bands=bands, step_seconds=0.5, window=window, segment_seconds=segment_seconds, total=(1.0, 45.0)
    )
    relative = quelvan.bandpower(
        x, rate, bands=bands, step_seconds=0.5, window=window, segment_seconds=segment_seconds, relative=True
    )
    width = rate / (window_samples if segment is None else segment)

    def power(low: float, high: float) -> Array:
        # the table's rows: window by window, channels in order
        return np.asarray(expected[..., (ours >= low) & (ours < high)].sum(axis=-1).T.ravel() * width)

    total = power(1.0, 45.0)
    np.testing.assert_allclose(table["total"], total, rtol=1e-9, atol=0)
    for name, (low, high) in bands.items():
        np.testing.assert_allclose(table[name], power(low, high), rtol=1e-9, atol=0)
        np.testing.assert_allclose(relative[name], power(low, high) / total, rtol=1e-9, atol=0)
    # Window by window, channels in order; times at the windows' centres.
    assert list(table["channel"][:4]) == ["0", "1", "2", "0"]
    np.testing.assert_allclose(table["time"][::3], 1.0 + 0.5 * np.arange(len(table) // 3))


def test_every_channel_of_a_64_channel_edf_with_its_own_verdicts(data_dir: pathlib.Path) -> None:
    mne = pytest.importorskip("mne")
    raw = mne.io.read_raw_edf(data_dir / EYES_OPEN, verbose="error")
    table = quelvan.bandpower(raw)
    windows = (raw.n_times - 320) // 320 + 1
    assert len(table) == windows * 64
    assert list(table["channel"][:64]) == raw.ch_names
    assert table["artifacted"].dtype == bool
    assert table["quality"].between(0, 100).all()
    per_channel = table.groupby("channel", sort=False)["quality"].mean()
    assert len(per_channel) == 64
    # The same samples as an array give the same figures; picks by name give those channels' rows.
    same = quelvan.bandpower(raw.get_data(), 160)
    np.testing.assert_array_equal(same["alpha"], table["alpha"])
    occipital = quelvan.bandpower(raw, picks=["O1..", "O2.."])
    expected = table[table["channel"].isin(["O1..", "O2.."])].reset_index(drop=True)
    np.testing.assert_array_equal(occipital["alpha"], expected["alpha"])
    assert list(occipital["channel"][:2]) == ["O1..", "O2.."]


def test_psd_shapes_follow_windows_channels_and_bins(data_dir: pathlib.Path) -> None:
    mne = pytest.importorskip("mne")
    raw = mne.io.read_raw_edf(data_dir / EYES_CLOSED, verbose="error")
    spectra, freqs = quelvan.psd(raw, picks="eeg", segment_seconds=None)
    assert spectra.shape == (64, (raw.n_times - 320) // 320 + 1, 161)
    assert freqs[0] == 0 and freqs[-1] == 80.0


@pytest.mark.parametrize(
    "keywords, message",
    [
        ({"bands": {"delta": (1, 4), "alpha": (13, 8)}}, "band 'alpha' .* does not start below its end"),
        ({"bands": {"alpha": (8, 13), "high": (30, 80.5)}}, "band 'high' .* ends above half the sampling rate"),
        ({"bands": {"alpha": (8, float("nan"))}}, "band 'alpha' .* not finite"),
        ({"bands": {"thin": (8.1, 8.4)}}, "band 'thin' .* holds no frequency bin"),
        ({"bands": {f"b{i}": (1 + i, 2 + i) for i in range(33)}}, "bandCount must be 1..32"),
        ({"bands": {}}, "bandCount must be 1..32"),
        ({"total": (45, 1)}, "total range .* does not start below"),
        ({"window_seconds": 0.5}, "windowSamples"),
        ({"segment_seconds": 3.0}, "segmentSamples"),
        ({"step_seconds": 0}, "stepSamples"),
        ({"window": "flattop"}, "window must be one of"),
    ],
)
def test_refusals_name_what_is_wrong(keywords: Dict[str, Any], message: str) -> None:
    with pytest.raises(ValueError, match=message):
        quelvan.bandpower(eeg_like(160, 2, 4), 160, **keywords)


def test_samples_and_rates_it_cannot_take() -> None:
    x = eeg_like(160, 2, 4)
    x[1, 200] = np.inf  # a gap (test_quality): the windows holding it are not analysed
    holed = quelvan.bandpower(x, 160)
    assert holed["alpha"].isna().sum() == len(x) * 1 and (holed["quality"][holed["alpha"].isna()] == 0).all()
    with pytest.raises(ValueError, match="fs"):
        quelvan.bandpower(eeg_like(160, 2, 4))
    with pytest.raises(ValueError, match="whole sampling rates"):
        quelvan.psd(eeg_like(160, 2, 4), 160.5)


@pytest.mark.parametrize("n_jobs", [2, 3, 5, -1])
def test_threads_give_the_same_figures(n_jobs: int) -> None:
    x = eeg_like(250, 5, 6)
    keywords: Dict[str, Any] = dict(step_seconds=0.5, relative=True)
    pd_testing = pytest.importorskip("pandas.testing")
    pd_testing.assert_frame_equal(
        quelvan.bandpower(x, 250, n_jobs=n_jobs, **keywords), quelvan.bandpower(x, 250, **keywords)
    )
    spectra, _ = quelvan.psd(x, 250, picks=[4, 0, 2], n_jobs=n_jobs)
    np.testing.assert_array_equal(spectra, quelvan.psd(x, 250, picks=[4, 0, 2])[0])
    x[3, 100] = np.nan  # a gap for bandpower; psd names it by its row, whichever thread meets it
    with pytest.raises(ValueError, match="Sample 100 of channel 3 is not a finite number"):
        quelvan.psd(x, 250, n_jobs=n_jobs)


@pytest.mark.parametrize("n_jobs", [0, -2, 1.5, True])
def test_thread_counts_it_refuses(n_jobs: Any) -> None:
    with pytest.raises(ValueError, match="n_jobs"):
        quelvan.bandpower(eeg_like(160, 2, 4), 160, n_jobs=n_jobs)


def cohens_d(first: Array, second: Array) -> float:
    """(mean(second) - mean(first)) / pooled standard deviation."""
    n1, n2 = len(first), len(second)
    pooled = np.sqrt(((n1 - 1) * first.var(ddof=1) + (n2 - 1) * second.var(ddof=1)) / (n1 + n2 - 2))
    return float((second.mean() - first.mean()) / pooled)


def auc(first: Array, second: Array) -> float:
    """The probability that a window of `second` scores above one of `first` (ties count half)."""
    above = (second[:, None] > first[None, :]).mean()
    ties = (second[:, None] == first[None, :]).mean()
    return float(above + ties / 2)


@pytest.mark.parametrize("segment_seconds", [1.0, None], ids=["welch-1s-default", "periodogram"])
def test_relative_alpha_separates_eyes_closed_from_eyes_open(
    data_dir: pathlib.Path, segment_seconds: Optional[float]
) -> None:
    # Relative alpha (8-13 Hz of 1-45 Hz) on O1 and O2, side-by-side 2-s windows, both channels' windows pooled.
    mne = pytest.importorskip("mne")
    alpha = {}
    for name in (EYES_OPEN, EYES_CLOSED):
        raw = mne.io.read_raw_edf(data_dir / name, verbose="error")
        table = quelvan.bandpower(
            raw, picks=["O1..", "O2.."], relative=True, bands={"alpha": (8.0, 13.0)}, segment_seconds=segment_seconds
        )
        alpha[name] = table["alpha"].to_numpy()
    d = cohens_d(alpha[EYES_OPEN], alpha[EYES_CLOSED])
    area = auc(alpha[EYES_OPEN], alpha[EYES_CLOSED])
    print(f"segment_seconds={segment_seconds}: Cohen's d {d:.2f}, AUC {area:.3f}")
    assert d >= 3.0
    assert area >= 0.98
