"""Shared fixtures of the package's tests."""
from __future__ import annotations

import pathlib

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def data_dir() -> pathlib.Path:
    """examples/data: the bundled EEG recordings (CSV in volts, EDF, OpenBCI GUI text)."""
    return REPOSITORY / "examples" / "data"


def pytest_configure(config: pytest.Config) -> None:
    # The package's own deprecations are errors: a test or a layer of the package still on an old name fails
    # (tests of the old names catch the warning with pytest.warns).
    config.addinivalue_line("filterwarnings", r"error:.*(is deprecated, use|the property is deprecated):DeprecationWarning")
