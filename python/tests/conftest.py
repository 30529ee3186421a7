"""Shared fixtures of the package's tests."""
from __future__ import annotations

import pathlib

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def data_dir() -> pathlib.Path:
    """examples/data: the bundled EEG recordings (CSV in volts, EDF, OpenBCI GUI text)."""
    return REPOSITORY / "examples" / "data"
