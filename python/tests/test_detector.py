"""quelvan.Detector: verdicts, events, total power, refusals."""
from __future__ import annotations

import numpy as np
import pytest

import quelvan

RATE = 250
WINDOW = 2 * RATE


def tone(microvolts: float, hz: float = 10.0, seconds: float = 2.0) -> np.ndarray:
    t = np.arange(int(seconds * RATE)) / RATE
    noise = 2e-6 * np.random.default_rng(int(microvolts)).standard_normal(len(t))
    return microvolts * 1e-6 * np.sin(2 * np.pi * hz * t) + noise


def test_amplitude_artifacts_open_and_close_events() -> None:
    with quelvan.Detector(RATE) as detector:
        assert detector.judge(tone(20)) == (False, 100)
        loud = detector.judge(tone(400))
        assert loud.artifacted
        assert detector.current_event()[1:] == (True, 1)  # opened by an amplitude artifact
        assert not detector.judge(tone(20)).artifacted
        events = detector.events()
        assert events.dtype == quelvan.ARTIFACT_EVENT_DTYPE
        assert list(events["is_artifacted"]) == [True, False]
        assert list(events["artifact_type"]) == [1, 1]
        # Every judged window advances the position by RATE / windows per second.
        assert list(events["position"]) == [2 * RATE // 25, 3 * RATE // 25]
        assert len(detector.events()) == 0  # read out
        detector.judge(tone(400))
        detector.clear_events()
        assert len(detector.events()) == 0


@pytest.mark.parametrize("read_after", [(), (1,), (2,), tuple(range(9))])
def test_events_hold_every_opening_and_closing_whatever_is_read(read_after: tuple[int, ...]) -> None:
    verdicts = [0, 1, 0, 0, 1, 1, 0, 1, 0]
    step = RATE // 25
    # A change of verdict at window i (0-based) opens or closes an artifact at position (i + 1) x step.
    expected = [((i + 1) * step, bool(v)) for i, v in enumerate(verdicts) if v != ([0] + verdicts)[i]]
    with quelvan.Detector(RATE) as detector:
        for i, verdict in enumerate(verdicts):
            assert detector.judge(tone(400) if verdict else tone(20)).artifacted == bool(verdict)
            if i in read_after:
                detector.current_event()
        events = detector.events()
    assert list(zip(events["position"].tolist(), events["is_artifacted"].tolist())) == expected


def test_total_power_is_the_sum_of_the_amplitude_spectrum() -> None:
    # Written out from the detector's definition: one Hamming-windowed periodogram of the window in microvolts,
    # zero-padded to the FFT length, power scaled by the window's sum squared, doubled from bin 1 on, then
    # doubled again from 1 Hz on; the amplitudes summed up to 7 Hz and from 14 Hz, below 50 Hz.
    window = tone(30, hz=20) + tone(10, hz=5)
    fft = 512
    frame = np.zeros(fft)
    frame[:WINDOW] = window * 1e6
    taper = np.hamming(fft)
    power = np.abs(np.fft.rfft(frame * taper)) ** 2 / taper.sum() ** 2
    power[1 : fft // 2] *= 2
    bins_per_hz = fft / RATE
    bins = np.arange(int(np.floor(50 * bins_per_hz)))
    power = power[bins]
    power[bins >= bins_per_hz] *= 2
    amplitude = np.sqrt(power)
    expected = amplitude[(bins <= 7 * bins_per_hz) | (bins >= 14 * bins_per_hz)].sum()
    with quelvan.Detector(RATE) as detector:
        assert detector.total_power() == 0.0
        detector.judge(window)
        assert detector.total_power() == pytest.approx(expected, rel=1e-9)


def test_quality_follows_the_total_power_threshold() -> None:
    window = tone(30, hz=20)
    with quelvan.Detector(RATE, total_power_threshold=1, quality_history=1) as detector:
        detector.judge(window)
        power = detector.total_power()
    threshold = int(power / 2)
    with quelvan.Detector(RATE, total_power_threshold=threshold, quality_history=1) as detector:
        verdict = detector.judge(window)
        assert verdict.quality == round(100 * threshold / power)
    with quelvan.Detector(RATE, total_power_threshold=int(power / 5), quality_history=1) as detector:
        assert detector.judge(window) == (True, round(100 * int(power / 5) / power))  # ratio below 0.25


def test_detector_refusals() -> None:
    with pytest.raises(quelvan.QuelvanError) as refused:
        quelvan.Detector(RATE, window_seconds=0.5)
    assert (refused.value.code, refused.value.message) == (1, "Wrong settings for ArtifactSetting!")
    with pytest.raises(quelvan.QuelvanError) as refused:
        quelvan.Detector(RATE, windows_per_second=30)
    assert refused.value.message == "Wrong settings for ArtifactSetting!"
    with pytest.raises(ValueError, match="detect_by_total_power"):
        quelvan.Detector(RATE, total_power_threshold=100, detect_by_total_power=False)
    detector = quelvan.Detector(RATE)
    detector.close()
    with pytest.raises(quelvan.QuelvanError) as refused:
        detector.judge(tone(20))
    assert (refused.value.code, refused.value.message) == (1, "ArtifactMAthLib pointer is null!")


def test_filter_chain_carries_state_across_windows() -> None:
    # A 20 Hz tone passes the chain (6.63 Hz high-pass, 30 Hz low-pass); a 2 Hz drift of 1 mV does not.
    signal = tone(20, hz=20, seconds=6) + 1e-3 * np.sin(2 * np.pi * 2 * np.arange(6 * RATE) / RATE)
    with quelvan.Detector(RATE, power_line=50) as chained, quelvan.Detector(RATE) as plain:
        verdicts = [chained.judge(signal[i : i + WINDOW]) for i in range(0, len(signal), WINDOW)]
        plain_verdicts = [plain.judge(signal[i : i + WINDOW]) for i in range(0, len(signal), WINDOW)]
    assert all(v.artifacted for v in plain_verdicts)  # the drift is far above 100 uV
    assert not verdicts[-1].artifacted  # once the chain has settled, only the tone is left
