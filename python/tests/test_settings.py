"""The one table of the engine's settings: its ranges come from the library, and the Engine docstring, the
command's options and docs/settings.md are made from it."""
from __future__ import annotations

import importlib.util
import pathlib
import re
import subprocess
import sys
from types import ModuleType

import numpy as np
import pandas as pd
import pytest

import quelvan
from quelvan import _core, _params

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
EYES_CLOSED_CSV = REPOSITORY / "examples" / "data" / "S001R02_repaired60s.csv"
GENERATOR = REPOSITORY / "tools" / "generate_settings_doc.py"


def load_generator() -> ModuleType:
    spec = importlib.util.spec_from_file_location("generate_settings_doc", GENERATOR)
    assert spec is not None and spec.loader is not None
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_every_keyword_field_is_a_row_of_the_librarys_table() -> None:
    rows = _params.setting_bounds()
    assert len(rows) == len(_core.setting_bounds())  # no two rows share a (record, field)
    for parameter in _params.PARAMETERS:
        if parameter.field is not None:
            assert parameter.field in rows, parameter.keyword
    assert set(p.keyword for p in _params.PARAMETERS) >= set(quelvan.engine_defaults(250))


def test_the_settings_document_is_what_the_generator_writes() -> None:
    written = (REPOSITORY / "docs" / "settings.md").read_text(encoding="utf-8")
    assert load_generator().render() == written, "run tools/generate_settings_doc.py and commit docs/settings.md"


def test_a_range_changed_in_the_library_changes_the_document(monkeypatch) -> None:
    generator = load_generator()
    before = generator.render()
    rows = dict(_params.setting_bounds())
    key = ("ArtifactDetectSetting", "amplitudeThreshold")
    rows[key] = rows[key]._replace(lowest=40.0)
    monkeypatch.setattr(_params, "setting_bounds", lambda: rows)
    after = generator.render()
    assert before != after and "40..120 µV" in after


def test_the_engine_docstring_states_each_librarys_range() -> None:
    doc = quelvan.Engine.__doc__
    assert doc is not None and "%(" not in doc
    bounds = _params.setting_bounds()
    for parameter in _params.PARAMETERS:
        assert re.search(rf"^    {parameter.keyword} : ", doc, re.MULTILINE), parameter.keyword
    flat = " ".join(doc.split())
    low, high = bounds[("ArtifactDetectSetting", "amplitudeThreshold")][3:5]
    assert f"Allowed: {low:g}..{high:g} µV" in flat
    assert "above it is a bad sample" in flat and "at or above it is a bad" not in flat


def quelvan_command(*arguments: object) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "quelvan.cli", *map(str, arguments)], capture_output=True,
                          text=True, timeout=300)


@pytest.mark.parametrize("command", ["analyze", "stream", "batch"])
def test_every_boolean_option_has_both_forms(command) -> None:
    result = quelvan_command(command, "--help")
    if command == "batch" and result.returncode != 0:
        pytest.skip("quelvan batch is not available here")
    assert result.returncode == 0, result.stderr
    for parameter in _params.PARAMETERS:
        if parameter.option and parameter.type == "bool":
            assert f"{parameter.option_name}, --no-{parameter.option_name[2:]}" in result.stdout


@pytest.mark.parametrize("keyword", ["detect_by_total_power", "rate_matched_filters"])
def test_the_no_form_of_a_boolean_option_turns_it_off(tmp_path, keyword) -> None:
    samples = pd.read_csv(EYES_CLOSED_CSV, usecols=["O1", "O2"])[["O1", "O2"]].to_numpy()[: 20 * 160]
    tables = {}
    for form in ("", "--no-"):
        out = tmp_path / f"{form or 'default'}.csv"
        option = form + keyword.replace("_", "-") if form else "--" + keyword.replace("_", "-")
        result = quelvan_command("analyze", EYES_CLOSED_CSV, "--bipolar", "O1", "O2", "--stop", 20, option,
                                 "--out", out, "--quiet")
        assert result.returncode == 0, result.stderr
        tables[form] = pd.read_csv(out, float_precision="round_trip")
    default = quelvan.analyze(samples, 160)
    off = quelvan.analyze(samples, 160, **{keyword: False})
    columns = ["state", "flags", "alpha", "beta"]
    for form, expected in (("", default), ("--no-", off)):
        for column in columns:
            np.testing.assert_array_equal(tables[form][column].to_numpy(), expected[column].to_numpy(), column)
    # The option changes the table: the band fractions (filters) or the quality figure (judging).
    changed = ["alpha", "beta", "quality_left", "quality_right"]
    assert not all(np.array_equal(tables[""][c], tables["--no-"][c]) for c in changed)
