"""quelvan.Engine and quelvan.analyze: the structured array, refusals, chunking."""
from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

import quelvan


def test_version_is_the_libraries() -> None:
    assert quelvan.__version__.count(".") == 2
    assert tuple(int(p) for p in quelvan.__version__.split(".")) == quelvan._core.HEADER_VERSION


def test_analyze_gives_one_row_per_window(data_dir) -> None:
    recording = pd.read_csv(data_dir / "OpenBCI_GUI-v6-blinks-jawClench-alpha.csv")
    table = quelvan.analyze(recording[["EXG6", "EXG7"]].to_numpy(), 250)
    assert list(table.columns) == list(quelvan.WINDOW_DTYPE.names)
    assert (table["state"] == 1).any()
