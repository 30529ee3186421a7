"""quelvan.Filter, FilterList and bank: state kept across calls, designs against scipy, refusals."""
from __future__ import annotations

import numpy as np
import pytest

import quelvan
from quelvan import FilterType

RATE = 250
# A 2-s test signal: 10 Hz and 50 Hz tones with noise, in volts.
t = np.arange(2 * RATE) / RATE
SIGNAL = 2e-5 * np.sin(2 * np.pi * 10 * t) + 1e-5 * np.sin(2 * np.pi * 50 * t) + \
    5e-6 * np.random.default_rng(7).standard_normal(len(t))
IIR_TEXT = "K = 0.5\n\nTerm 1:\n1, 2., 1\n1, -0.5, 0.25\n\nTerm 2:\n1, 1\n1, -0.3\n"
FIR_TEXT = "4 0.1\n3 0.2\n2 0.4\n1 0.2\n0 0.1\n"

MAKERS = {
    "IIR text": lambda: quelvan.Filter(IIR_TEXT),
    "Butterworth band-stop": lambda: quelvan.Filter.butterworth("bandstop", 4, RATE, 45, 55),
    "bank low-pass": lambda: quelvan.Filter.from_bank(*_bank_low_pass()),
    "FIR": lambda: quelvan.Filter.fir(FIR_TEXT),
    "adaptive canceller": lambda: quelvan.Filter.adaptive(
        taps=8, fs=RATE, interference_frequency=50, amplitude=1.0, step_size=0.01),
    "list": lambda: quelvan.FilterList([quelvan.Filter(IIR_TEXT), quelvan.Filter.fir(FIR_TEXT)]),
}


def _bank_low_pass():
    entry = next(e for e in quelvan.bank() if e.btype == FilterType.LOWPASS and e.fs == RATE)
    return entry.btype, entry.frequency, entry.fs


@pytest.mark.parametrize("kind", MAKERS, ids=list(MAKERS))
def test_state_carries_on_between_calls(kind) -> None:
    whole = MAKERS[kind]().filter(SIGNAL)
    halves = MAKERS[kind]()
    split = np.concatenate([halves.filter(SIGNAL[:173]), halves.filter(SIGNAL[173:])])
    assert whole.tobytes() == split.tobytes()
    assert not np.array_equal(whole, SIGNAL)
    if kind == "adaptive canceller":
        return  # blocks of 5 or more switch its adaptation by their energy, and reset keeps its weights
    one_by_one = MAKERS[kind]()
    assert np.array_equal(np.array([one_by_one.filter_sample(x) for x in SIGNAL]), whole)
    halves.reset()
    assert np.array_equal(halves.filter(SIGNAL), whole)  # reset: fresh state


@pytest.mark.parametrize(
    "kind, edges",
    [("lowpass", (30.0,)), ("highpass", (6.0,)), ("bandpass", (8.0, 13.0)), ("bandstop", (45.0, 55.0))],
)
@pytest.mark.parametrize("order", [1, 4])
def test_butterworth_designs_match_scipy(kind, edges, order) -> None:
    signal = pytest.importorskip("scipy.signal")
    sos = signal.butter(order, edges if len(edges) == 2 else edges[0], btype=kind, fs=RATE, output="sos")
    expected = signal.sosfilt(sos, SIGNAL)
    got = quelvan.Filter.butterworth(kind, order, RATE, *edges).filter(SIGNAL)
    assert np.max(np.abs(got - expected)) < 1e-9 * np.max(np.abs(SIGNAL))


def test_bank_lists_156_filters_that_can_all_be_made() -> None:
    entries = quelvan.bank()
    assert len(entries) == 156
    assert len(set(entries)) == 156
    assert {e.btype for e in entries} <= set(FilterType)
    for entry in entries:
        quelvan.Filter.from_bank(entry.btype, entry.frequency, entry.fs).close()
    # The bank's low- and high-pass filters are third-order Butterworth designs.
    for entry in [e for e in entries if e.btype in (FilterType.LOWPASS, FilterType.HIGHPASS)][:10]:
        bank = quelvan.Filter.from_bank(entry.btype, entry.frequency, entry.fs).filter(SIGNAL)
        designed = quelvan.Filter.butterworth(entry.btype, 3, entry.fs, entry.frequency).filter(SIGNAL)
        assert np.max(np.abs(bank - designed)) < 1e-10


def test_a_list_filters_copies_in_order() -> None:
    first, second = quelvan.Filter(IIR_TEXT), quelvan.Filter.fir(FIR_TEXT)
    chain = quelvan.FilterList([first, second])
    expected = quelvan.Filter.fir(FIR_TEXT).filter(quelvan.Filter(IIR_TEXT).filter(SIGNAL))
    assert np.array_equal(chain.filter(SIGNAL), expected)
    assert np.array_equal(first.filter(SIGNAL), quelvan.Filter(IIR_TEXT).filter(SIGNAL))  # first kept fresh
    assert first in chain and second in chain
    chain.remove(second)
    assert first in chain and (second not in chain or second.id == first.id)
    chain.clear()
    assert first not in chain
    assert np.array_equal(chain.filter(SIGNAL), SIGNAL)


def test_decimating_canceller_swallows_its_delay() -> None:
    canceller = quelvan.Filter.adaptive(taps=16, fs=1000, interference_frequency=50, amplitude=1.0,
                                        step_size=0.001, decimation=16)
    assert len(canceller.filter(SIGNAL)) == len(SIGNAL) - 200
    assert len(canceller.filter(SIGNAL)) == len(SIGNAL)


REFUSED = {
    "Butterworth order 0": lambda: quelvan.Filter.butterworth("lowpass", 0, RATE, 30),
    "Butterworth order 9": lambda: quelvan.Filter.butterworth("lowpass", 9, RATE, 30),
    "Butterworth edge at Nyquist": lambda: quelvan.Filter.butterworth("highpass", 2, RATE, 125),
    "Butterworth edge 0": lambda: quelvan.Filter.butterworth("lowpass", 2, RATE, 0),
    "Butterworth edge near 0 Hz": lambda: quelvan.Filter.butterworth("bandpass", 8, 1000, 1e-12, 400),
    "Butterworth band upside down": lambda: quelvan.Filter.butterworth("bandpass", 2, RATE, 13, 8),
    "Butterworth type 4": lambda: quelvan.Filter.butterworth(4, 2, RATE, 10, 20),
    "Butterworth rate NaN": lambda: quelvan.Filter.butterworth("lowpass", 2, float("nan"), 30),
    "not in the bank": lambda: quelvan.Filter.from_bank("lowpass", 33.3, RATE),
    "canceller without taps": lambda: quelvan.Filter.adaptive(
        taps=0, fs=RATE, interference_frequency=50, amplitude=1.0, step_size=0.01),
    "canceller amplitude 0": lambda: quelvan.Filter.adaptive(
        taps=8, fs=RATE, interference_frequency=50, amplitude=0.0, step_size=0.01),
    "canceller step 0": lambda: quelvan.Filter.adaptive(
        taps=8, fs=RATE, interference_frequency=50, amplitude=1.0, step_size=0.0),
    "FIR first index 0": lambda: quelvan.Filter.fir("0 1.0\n"),
    "missing coefficient file": lambda: quelvan.Filter.from_file("/nonexistent/quelvan.txt"),
    "coefficients of a FIR filter": lambda: quelvan.Filter.fir(FIR_TEXT).set_coefficients(IIR_TEXT),
    "text of a canceller": lambda: MAKERS["adaptive canceller"]().coefficient_text(),
    "text of a cleared FIR filter": lambda: _cleared(quelvan.Filter.fir(FIR_TEXT)).coefficient_text(),
}


@pytest.mark.parametrize("case", ["IIR text", "Butterworth band-stop", "bank low-pass", "FIR"])
def test_coefficient_text_reads_back_as_a_bit_identical_filter(case) -> None:
    with MAKERS[case]() as original:
        text = original.coefficient_text()
        read_back = quelvan.Filter.fir(text) if case == "FIR" else quelvan.Filter(text)
        with read_back:
            assert read_back.coefficient_text() == text
            np.testing.assert_array_equal(read_back.filter(SIGNAL), original.filter(SIGNAL))


def test_coefficient_text_follows_set_and_clear_and_has_the_library_format() -> None:
    with quelvan.Filter(IIR_TEXT) as single:
        assert single.coefficient_text() == "K = 0.5\n\nTerm 1:\n1, 2, 1\n1, -0.5, 0.25\n\nTerm 2:\n1, 1\n1, -0.3\n"
        single.set_coefficients("Term 1:\n1, -1\n1, -0.9\n")  # no gain line: the gain stays
        assert single.coefficient_text() == "K = 0.5\n\nTerm 1:\n1, -1\n1, -0.9\n"
        single.clear_coefficients()
        assert single.coefficient_text() == "K = 0.5\n"
    assert quelvan.Filter.fir(FIR_TEXT).coefficient_text() == FIR_TEXT


def _cleared(filter: quelvan.Filter) -> quelvan.Filter:
    filter.clear_coefficients()
    return filter


@pytest.mark.parametrize("case", REFUSED, ids=list(REFUSED))
def test_refusals_raise_quelvan_error_code_1(case) -> None:
    with pytest.raises(quelvan.QuelvanError) as refused:
        REFUSED[case]()
    assert refused.value.code == 1
    assert refused.value.message.split()[0].startswith(("create_", "TFilter_"))


def test_closed_filters_refuse_calls() -> None:
    single = quelvan.Filter(IIR_TEXT)
    chain = quelvan.FilterList([single])
    single.close()
    chain.close()
    for call in (lambda: single.filter(SIGNAL), lambda: chain.filter(SIGNAL), lambda: single.id):
        with pytest.raises(quelvan.QuelvanError) as refused:
            call()
        assert refused.value.code == 1 and refused.value.message.endswith("refused a closed handle")
    with pytest.raises(ValueError):
        quelvan.Filter(IIR_TEXT).filter(np.zeros((2, 3)))
    with pytest.raises(ValueError):
        quelvan.Filter.butterworth("notch", 2, RATE, 50)
