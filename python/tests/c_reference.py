"""A host of the C interface written with ctypes, independent of the package: the reference that the package's
results must equal bit for bit.

It loads the library file the package ships (the same binary) and drives it the plainest way a C host can:
one sample per push, a processing call after each, and the three stores (window log, band fractions, mental
levels) drained after each processing call; or (``per_call``) a number of samples per push-and-process call,
the stores drained after each call.
"""
from __future__ import annotations

import ctypes
import pathlib
from typing import Dict, Optional, Tuple

import numpy as np

import quelvan

LIBRARY = pathlib.Path(quelvan.__file__).resolve().parent / "libQuelvan-x64.so.1"


class OpStatus(ctypes.Structure):
    _fields_ = [("success", ctypes.c_bool), ("errorCode", ctypes.c_uint32), ("message", ctypes.c_char * 512)]


class MathLibSetting(ctypes.Structure):
    _fields_ = [("samplingRate", ctypes.c_int32), ("processWinFreq", ctypes.c_int32), ("fftWindow", ctypes.c_int32),
                ("skipSeconds", ctypes.c_int32), ("bipolarMode", ctypes.c_bool), ("channelCount", ctypes.c_int32),
                ("analysisChannel", ctypes.c_int32)]


class ArtifactDetectSetting(ctypes.Structure):
    _fields_ = [("amplitudeThreshold", ctypes.c_int32), ("badSamplesPercent", ctypes.c_int32),
                ("bandPowerThreshold", ctypes.c_int32), ("totalPowerThreshold", ctypes.c_int32),
                ("sequenceSeconds", ctypes.c_int32), ("detectByTotalPower", ctypes.c_bool),
                ("useHanning", ctypes.c_bool), ("useHamming", ctypes.c_bool),
                ("qualityHistoryLength", ctypes.c_int32)]


class MentalAndSpectralSetting(ctypes.Structure):
    _fields_ = [("mentalAverageSeconds", ctypes.c_int32), ("spectralAverageSeconds", ctypes.c_int32)]


class WindowInfo(ctypes.Structure):
    _fields_ = [("endSample", ctypes.c_int64), ("state", ctypes.c_int32), ("source", ctypes.c_int32),
                ("flags", ctypes.c_uint32), ("reserved", ctypes.c_int32)]


assert ctypes.sizeof(OpStatus) == 520 and ctypes.sizeof(MathLibSetting) == 28
assert ctypes.sizeof(ArtifactDetectSetting) == 28 and ctypes.sizeof(WindowInfo) == 24

_lib = ctypes.CDLL(str(LIBRARY))
_Status = ctypes.POINTER(OpStatus)
_lib.createMathLib.restype = ctypes.c_void_p
_lib.createMathLib.argtypes = [MathLibSetting, ArtifactDetectSetting, MentalAndSpectralSetting, _Status]
_lib.freeMathLib.argtypes = [ctypes.c_void_p, _Status]
_lib.MathLibPushData.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, _Status]
_lib.MathLibPushDataArr.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_double)),
                                    ctypes.c_size_t, _Status]
_lib.MathLibProcessDataArr.argtypes = [ctypes.c_void_p, _Status]
_lib.MathLibPushDataAndProcess.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int32,
                                           ctypes.POINTER(ctypes.c_size_t), _Status]
_lib.MathLibPushDataArrAndProcess.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.POINTER(ctypes.c_double)),
                                              ctypes.c_size_t, ctypes.c_int32, ctypes.POINTER(ctypes.c_size_t),
                                              _Status]
for _name in ("MathLibReadWindowInfoArr", "MathLibReadSpectralDataPercentsArr", "MathLibReadMentalDataArr"):
    getattr(_lib, _name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32), _Status]
_lib.MathLibReadWindowInfoArrSize.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int32), _Status]
for _name in ("MathLibUseInternalFilters", "MathLibSetRateMatchedFilters"):
    getattr(_lib, _name).argtypes = [ctypes.c_void_p, ctypes.c_bool, _Status]
_lib.MathLibSetCallibrationLength.argtypes = [ctypes.c_void_p, ctypes.c_int32, _Status]
_lib.MathLibStartCalibration.argtypes = [ctypes.c_void_p, _Status]


class CFailure(Exception):
    def __init__(self, status: OpStatus) -> None:
        super().__init__(status.errorCode, status.message.decode())
        self.code = status.errorCode
        self.message = status.message.decode()


def _check(ok: bool, status: OpStatus) -> None:
    if not ok:
        raise CFailure(status)


def create(settings: Dict) -> int:
    """createMathLib with the records an Engine's settings stand for, then the two filter setters."""
    rate = settings["fs"]
    window = settings["window"]
    status = OpStatus()
    handle = _lib.createMathLib(
        MathLibSetting(rate, settings["windows_per_second"], round(settings["window_seconds"] * rate),
                       settings["skip_seconds"], settings["bipolar"], settings["channel_count"],
                       settings["analysis_channel"]),
        ArtifactDetectSetting(settings["amplitude_threshold"], settings["bad_samples_percent"],
                              settings["band_power_threshold"], settings["total_power_threshold"],
                              settings["sequence_seconds"], settings["detect_by_total_power"], window == "hann",
                              window == "hamming", settings["quality_history"]),
        MentalAndSpectralSetting(settings["mental_average_seconds"], settings["spectral_average_seconds"]),
        ctypes.byref(status))
    _check(bool(handle), status)
    _check(_lib.MathLibUseInternalFilters(handle, settings["internal_filters"], ctypes.byref(status)), status)
    _check(_lib.MathLibSetRateMatchedFilters(handle, settings["rate_matched_filters"], ctypes.byref(status)), status)
    return handle


def run(samples: np.ndarray, settings: Dict, calibrate: Optional[int] = None,
        per_call: Optional[int] = None) -> Tuple[np.ndarray, ...]:
    """Streams samples (n, 2) or (n, channels): (end_sample, state, source, flags, bands (m, 5), levels (m, 4))
    of every window, in order. per_call None: one sample per MathLibPushData(Arr) and MathLibProcessDataArr
    after each; else per_call samples per MathLibPushData(Arr)AndProcess call, called again with the rest
    whenever it takes fewer."""
    handle = create(settings)
    status = OpStatus()
    if calibrate is not None:
        _check(_lib.MathLibSetCallibrationLength(handle, calibrate, ctypes.byref(status)), status)
        _check(_lib.MathLibStartCalibration(handle, ctypes.byref(status)), status)
    data = np.ascontiguousarray(samples, dtype=np.float64)
    width = data.shape[1]
    infos = (WindowInfo * 200)()
    bands = np.zeros((200, 5))
    levels = np.zeros((150, 4))
    rows_info, rows_bands, rows_levels = [], [], []
    size = ctypes.c_int32()
    row_pointers = (ctypes.POINTER(ctypes.c_double) * len(data))()
    for n in range(len(data)):
        row_pointers[n] = ctypes.cast(data.ctypes.data + n * width * 8, ctypes.POINTER(ctypes.c_double))
    pointer_size = ctypes.sizeof(ctypes.POINTER(ctypes.c_double))

    def drain() -> None:
        _check(_lib.MathLibReadWindowInfoArrSize(handle, ctypes.byref(size), ctypes.byref(status)), status)
        if size.value == 0:
            return
        counts = [ctypes.c_int32(200), ctypes.c_int32(200), ctypes.c_int32(150)]
        _check(_lib.MathLibReadWindowInfoArr(handle, infos, ctypes.byref(counts[0]), ctypes.byref(status)), status)
        _check(_lib.MathLibReadSpectralDataPercentsArr(handle, bands.ctypes.data, ctypes.byref(counts[1]),
                                                       ctypes.byref(status)), status)
        _check(_lib.MathLibReadMentalDataArr(handle, levels.ctypes.data, ctypes.byref(counts[2]),
                                             ctypes.byref(status)), status)
        assert counts[0].value == counts[1].value == counts[2].value
        for i in range(counts[0].value):
            rows_info.append((infos[i].endSample, infos[i].state, infos[i].source, infos[i].flags))
        rows_bands.append(bands[: counts[1].value].copy())
        rows_levels.append(levels[: counts[2].value].copy())

    def push(first: int, count: int) -> int:
        """Pushes data[first:first + count] as one call; the samples taken."""
        rows = ctypes.cast(ctypes.addressof(row_pointers) + first * pointer_size,
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_double)))
        if per_call is None:
            if settings["bipolar"]:
                ok = _lib.MathLibPushData(handle, data.ctypes.data + first * width * 8, count, ctypes.byref(status))
            else:
                ok = _lib.MathLibPushDataArr(handle, rows, count, ctypes.byref(status))
            _check(ok, status)
            _check(_lib.MathLibProcessDataArr(handle, ctypes.byref(status)), status)
            return count
        taken = ctypes.c_size_t()
        if settings["bipolar"]:
            ok = _lib.MathLibPushDataAndProcess(handle, data.ctypes.data + first * width * 8, count, 0,
                                                ctypes.byref(taken), ctypes.byref(status))
        else:
            ok = _lib.MathLibPushDataArrAndProcess(handle, rows, count, 0, ctypes.byref(taken), ctypes.byref(status))
        _check(ok, status)
        return taken.value

    step = per_call or 1
    try:
        for start in range(0, len(data), step):
            stop = min(start + step, len(data))
            while start < stop:
                start += push(start, stop - start)
                drain()
        # A call that stopped for room after its last sample leaves its window complete: handle it.
        _check(_lib.MathLibProcessDataArr(handle, ctypes.byref(status)), status)
        drain()
    finally:
        _lib.freeMathLib(handle, ctypes.byref(status))
    info = np.array(rows_info, dtype=np.int64).reshape(-1, 4)
    return (info[:, 0], info[:, 1], info[:, 2], info[:, 3],
            np.concatenate(rows_bands) if rows_bands else np.zeros((0, 5)),
            np.concatenate(rows_levels) if rows_levels else np.zeros((0, 4)))


def refusal(settings: Dict) -> Tuple[int, str]:
    """The (code, message) with which createMathLib refuses the records of an Engine's settings."""
    try:
        handle = create(settings)
    except CFailure as failure:
        return failure.code, failure.message
    status = OpStatus()
    _lib.freeMathLib(handle, ctypes.byref(status))
    raise AssertionError("createMathLib accepted the settings")
